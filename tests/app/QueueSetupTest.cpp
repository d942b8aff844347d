// The built-in spooler's side of the window's queue set-up: adding a queue
// with the causes a user is shown, and where a queue's cut goes, as the
// properties dialog shows it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "settings/PrinterFakeRegistry.h"

namespace platform::posix {
std::unique_ptr<Spooler> CreateSpooler(Registry& Hive);
}

namespace {

using testing_support::FakeRegistry;

// A store that can be read but not written, as a read-only queue file is.
class ReadOnlyRegistry : public FakeRegistry {
 public:
  std::unique_ptr<platform::RegistryKey> Open(platform::RegRoot Root, const std::string& Path,
                                              bool Create, bool Write) override {
    if (Create || Write) return nullptr;
    return FakeRegistry::Open(Root, Path, Create, Write);
  }
};

// The cause a refused queue is shown with.
std::string AddError(platform::Spooler& S, const std::string& Name, const std::string& Port) {
  try {
    S.AddQueue(Name, Port);
  } catch (const platform::SpoolerError& e) {
    return e.what();
  }
  return "";
}

TEST(QueueSetup, AddedQueuesAreListedAndRefusalsSayWhy) {
  FakeRegistry hive;
  auto spooler = platform::posix::CreateSpooler(hive);
  ASSERT_TRUE(spooler->CanAddQueues());
  const auto ports = spooler->QueuePortCandidates();
  ASSERT_GE(ports.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ports.begin(), ports.begin() + 3),
            (std::vector<std::string>{"FILE Output", "LAN", "USB"}));
  for (size_t i = 3; i < ports.size(); ++i) EXPECT_EQ(ports[i].rfind("/dev/", 0), 0u) << ports[i];

  // The queue a fresh machine offers is not defined: its name is free.
  EXPECT_EQ(AddError(*spooler, "Trimline Cutter", "USB"), "");
  EXPECT_EQ(AddError(*spooler, "Sign shop", "FILE Output"), "");
  EXPECT_EQ(spooler->PrinterNames(), (std::vector<std::string>{"Sign shop", "Trimline Cutter"}));

  const std::string folder = std::filesystem::temp_directory_path().string();
  struct Case {
    const char* Name;
    std::string Port;
    const char* Cause;  // a part of the text shown
  } refused[] = {
      {"sign SHOP", "LAN", "\"Sign shop\" is already defined"},
      {"back\\slash", "LAN", "Bad queue name"},
      {"", "LAN", "Bad queue name"},
      {"Printer port", "PRN", "Unknown cutter port \"PRN\""},
      {"A folder", folder, "is a folder"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.Name);
    const std::string cause = AddError(*spooler, c.Name, c.Port);
    EXPECT_NE(cause.find(c.Cause), std::string::npos) << cause;
  }
  EXPECT_EQ(spooler->PrinterNames().size(), 2u);

  ReadOnlyRegistry readOnly;
  auto locked = platform::posix::CreateSpooler(readOnly);
  const std::string cause = AddError(*locked, "Sign shop", "FILE Output");
  EXPECT_NE(cause.find("Cannot save queue \"Sign shop\""), std::string::npos) << cause;
}

TEST(QueueSetup, PropertiesDialogIsToldWhereTheCutGoes) {
  FakeRegistry hive;
  auto spooler = platform::posix::CreateSpooler(hive);
  spooler->AddQueue("To file", "FILE Output");
  spooler->AddQueue("On USB", "USB");
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  const std::string oldDocs = docs ? docs : "";
  ::setenv("XDG_DOCUMENTS_DIR", "/home/sign/Cuts", 1);
  struct Case {
    const char* Queue;
    const char* Port;
    const char* Folder;
  } cases[] = {{"To file", "FILE Output", "/home/sign/Cuts"}, {"On USB", "USB", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Queue);
    platform::DriverDialogFields seen;
    spooler->SetDriverDialog([&](uintptr_t, const std::string&, platform::DriverDialogFields& f) {
      seen = f;
      return false;
    });
    auto q = spooler->OpenQueue(c.Queue, false);
    ASSERT_TRUE(q);
    std::vector<uint8_t> out(cutter::kDevModeSize);
    spooler->DocumentProperties(0, *q, c.Queue, out.data(), out.size(), nullptr, 0,
                                platform::kDmInPrompt | platform::kDmOutBuffer);
    EXPECT_EQ(seen.Port, c.Port);
    EXPECT_EQ(seen.OutputFolder, c.Folder);
  }
  if (docs)
    ::setenv("XDG_DOCUMENTS_DIR", oldDocs.c_str(), 1);
  else
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

}  // namespace
#endif
