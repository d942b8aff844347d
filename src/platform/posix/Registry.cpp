// POSIX backend: only POSIX calls here.
// The registry over the hive files: the current user's settings in one, the
// cutter queues (the machine part) in the user's own queue file over the one
// an administrator may provide. Plus the few keys Windows itself would answer
// (user shell folders, number signs) while the hive holds nothing for them.
#include <algorithm>
#include <functional>

#include "platform/posix/Hive.h"
#include "platform/posix/PosixPlatform.h"
#include "base/NoCase.h"

namespace platform::posix {

namespace {

using Fallback = std::function<RegValue(const std::string& lowerName)>;

// The path without doubled, leading or trailing separators, in lower case.
std::string NormalPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return LowerText(out);
}

const char kInternational[] = "control panel\\international";
const char kShellFolders[] =
    "software\\microsoft\\windows\\currentversion\\explorer\\user shell folders";

RegValue Text(std::string s) {
  RegValue v;
  v.type = RegType::String;
  v.data = std::move(s);
  return v;
}

RegValue ShellFolder(const std::string& name) {
  if (name == "appdata") return Text(PosixEnvironment().AppDataFolder());
  return {};
}

// The number signs of the C locale the program runs in, so that number
// parsing never has to fall back to asking again.
RegValue NumberSign(const std::string& name) {
  if (name == "sdecimal") return Text(".");
  if (name == "snegativesign") return Text("-");
  return {};
}

std::string MachineOnly(Hive& machine) {
  return "it is defined in the " + machine.What() + " " + machine.Path() +
         ", which only its administrator can change";
}

// Key names of two layers, each once, in order ignoring case.
std::vector<std::string> Merged(std::vector<std::string> a, const std::vector<std::string>& b) {
  for (const auto& name : b)
    if (std::none_of(a.begin(), a.end(), [&](const std::string& n) { return SameTextNoCase(n, name); }))
      a.push_back(name);
  std::sort(a.begin(), a.end(), LessNoCase);
  return a;
}

// A key of a hive, possibly over the same key of a hive that is only read
// (the machine-wide queues): reads fall through to the lower one, writes go to
// the upper one alone.
class HiveKey : public RegistryKey {
 public:
  // id 0: the key is not in the hive; only the layer below or the fallback answers.
  HiveKey(std::shared_ptr<Hive> hive, int64_t id, bool write, Fallback fallback,
          std::shared_ptr<Hive> below = nullptr, int64_t belowId = 0)
      : hive_(std::move(hive)), id_(id), write_(write), fallback_(std::move(fallback)),
        below_(std::move(below)), belowId_(belowId) {}

  RegValue Read(const std::string& name) override {
    RegValue v;
    if (id_) v = hive_->Read(id_, name);
    if (v.type == RegType::Missing && belowId_) v = below_->Read(belowId_, name);
    if (v.type == RegType::Missing && fallback_) v = fallback_(LowerText(name));
    return v;
  }
  bool WriteDword(const std::string& name, uint32_t value) override {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return Put(name, kHiveDword, bytes);
  }
  bool WriteString(const std::string& name, const std::string& value) override {
    return Put(name, kHiveString, value);
  }
  bool WriteBinary(const std::string& name, const std::string& bytes) override {
    return Put(name, kHiveBinary, bytes);
  }
  bool DeleteValue(const std::string& name) override {
    return writable() && hive_->DeleteValue(id_, name);
  }
  std::vector<std::string> ValueNames() override {
    return Merged(id_ ? hive_->ValueNames(id_) : std::vector<std::string>{},
                  belowId_ ? below_->ValueNames(belowId_) : std::vector<std::string>{});
  }
  std::vector<std::string> SubKeyNames() override {
    return Merged(id_ ? hive_->SubKeyNames(id_) : std::vector<std::string>{},
                  belowId_ ? below_->SubKeyNames(belowId_) : std::vector<std::string>{});
  }

 private:
  bool writable() const {
    if (!write_) return false;
    if (id_ == 0 && belowId_) hive_->SetLastError(MachineOnly(*below_));
    return id_ != 0;
  }
  bool Put(const std::string& name, HiveType type, const std::string& data) {
    return writable() && hive_->Write(id_, name, type, data);
  }

  std::shared_ptr<Hive> hive_;
  int64_t id_;
  bool write_;
  Fallback fallback_;
  std::shared_ptr<Hive> below_;
  int64_t belowId_;
};

class HiveRegistry : public Registry {
 public:
  using Maker = std::function<std::shared_ptr<Hive>()>;
  // Makes the queue hive; may read the settings hive (to carry old queues over).
  using QueueMaker = std::function<std::shared_ptr<Hive>(const Maker& user)>;

  // Each hive file is opened at its first use, not at start.
  HiveRegistry(Maker user, QueueMaker queues, Maker machine, bool virtualKeys)
      : makeUser_(std::move(user)), makeQueues_(std::move(queues)), makeMachine_(std::move(machine)),
        virtualKeys_(virtualKeys) {}

  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& path, bool create,
                                    bool write) override {
    if (root == RegRoot::LocalMachine) return OpenMachine(path, create, write);
    std::shared_ptr<Hive> hive = User();
    Fallback fallback;
    if (virtualKeys_) {
      std::string n = NormalPath(path);
      if (n == kShellFolders) fallback = ShellFolder;
      if (n == kInternational) fallback = NumberSign;
    }
    int64_t id = create ? hive->CreateKey(root, path) : hive->FindKey(root, path);
    if (id == 0 && !fallback) return nullptr;
    return std::make_unique<HiveKey>(hive, id, write || create, std::move(fallback));
  }
  bool DeleteKey(RegRoot root, const std::string& path) override {
    if (root == RegRoot::CurrentUser) return User()->DeleteKey(root, path);
    std::shared_ptr<Hive> queues = Queues(), machine = Machine();
    if (queues->FindKey(root, path)) return queues->DeleteKey(root, path);
    if (machine && machine->FindKey(root, path)) queues->SetLastError(MachineOnly(*machine));
    return false;
  }
  std::string LastError(RegRoot root) override {
    return (root == RegRoot::CurrentUser ? User() : Queues())->LastError();
  }
  std::vector<std::string> Notices() override {
    std::vector<std::string> out;
    std::vector<Hive*> seen;
    for (const auto& hive : {User(), Queues(), Machine()}) {
      if (!hive || std::find(seen.begin(), seen.end(), hive.get()) != seen.end()) continue;
      seen.push_back(hive.get());
      if (!hive->Notice().empty()) out.push_back(hive->Notice());
    }
    return out;
  }

 private:
  std::unique_ptr<RegistryKey> OpenMachine(const std::string& path, bool create, bool write) {
    std::shared_ptr<Hive> queues = Queues(), machine = Machine();
    int64_t id = create ? queues->CreateKey(RegRoot::LocalMachine, path)
                        : queues->FindKey(RegRoot::LocalMachine, path);
    if (create && id == 0) return nullptr;
    int64_t below = machine ? machine->FindKey(RegRoot::LocalMachine, path) : 0;
    if (id == 0 && below == 0) return nullptr;
    return std::make_unique<HiveKey>(queues, id, write || create, Fallback(), machine, below);
  }
  std::shared_ptr<Hive> User() {
    std::call_once(userOnce_, [this] { user_ = makeUser_(); });
    return user_;
  }
  std::shared_ptr<Hive> Queues() {
    std::call_once(queuesOnce_, [this] { queues_ = makeQueues_([this] { return User(); }); });
    return queues_;
  }
  std::shared_ptr<Hive> Machine() {
    std::call_once(machineOnce_, [this] { machine_ = makeMachine_ ? makeMachine_() : nullptr; });
    return machine_;
  }

  Maker makeUser_;
  QueueMaker makeQueues_;
  Maker makeMachine_;
  bool virtualKeys_;
  std::once_flag userOnce_, queuesOnce_, machineOnce_;
  std::shared_ptr<Hive> user_, queues_, machine_;
};

}  // namespace

std::unique_ptr<Registry> CreateHiveRegistry(std::shared_ptr<Hive> hive) {
  return std::make_unique<HiveRegistry>([hive] { return hive; }, [hive](const HiveRegistry::Maker&) { return hive; },
                                        nullptr, false);
}

std::unique_ptr<Registry> CreateHiveRegistry(std::shared_ptr<Hive> user, std::shared_ptr<Hive> queues,
                                             std::shared_ptr<Hive> machine) {
  return std::make_unique<HiveRegistry>([user] { return user; },
                                        [queues](const HiveRegistry::Maker&) { return queues; },
                                        [machine] { return machine; }, false);
}

std::unique_ptr<Registry> CreateRegistry() {
  std::string user = DefaultHivePath(), queues = DefaultQueueStorePath(), machine = DefaultMachineQueuePath();
  return std::make_unique<HiveRegistry>(
      [user] { return std::make_shared<Hive>(user); },
      [queues](const HiveRegistry::Maker& settings) {
        HiveOptions o;
        o.what = "cutter queue file";
        // Queues of an earlier version lived in the settings file's machine
        // part: a new queue file takes them over.
        o.seed = [settings](Hive& fresh) {
          std::shared_ptr<Hive> old = settings();
          HiveTree tree = old->Export(RegRoot::LocalMachine);
          if (!tree.empty() && fresh.Import(RegRoot::LocalMachine, tree)) old->ClearRoot(RegRoot::LocalMachine);
        };
        return std::make_shared<Hive>(queues, o);
      },
      [machine] {
        HiveOptions o;
        o.what = "machine-wide cutter queue file";
        o.readOnly = true;
        return std::make_shared<Hive>(machine, o);
      },
      true);
}

}  // namespace platform::posix
