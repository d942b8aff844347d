#include "support/Locale.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/Platform.h"
#include "platform/Registry.h"

namespace {

// -1 stands for "not loaded": it matches no character of any text.
std::atomic<bool> g_signsLoaded{false};
std::atomic<int> g_decimalChar{-1};
std::atomic<int> g_negativeChar{-1};

// The formatting settings, read from the platform once (like the locale signs).
std::mutex g_formatsLock;
std::optional<platform::LocaleFormats> g_formats;

}  // namespace

platform::LocaleFormats UserFormats() {
  std::lock_guard<std::mutex> lock(g_formatsLock);
  if (g_formats) return *g_formats;
  try {
    auto& p = platform::GetPlatform();
    if (p.environment) g_formats = p.environment->Formats();
  } catch (...) {
    // No platform yet: the defaults serve, and the next call asks again.
  }
  return g_formats ? *g_formats : platform::LocaleFormats{};
}

void LoadLocaleSigns() {
  try {
    auto& p = platform::GetPlatform();
    if (!p.registry) return;
    auto key = p.registry->OpenUser("Control Panel\\International");
    if (!key) return;
    auto d = key->Read("sDecimal");
    auto n = key->Read("sNegativeSign");
    bool dOk = d.type == platform::RegType::String && !d.data.empty();
    bool nOk = n.type == platform::RegType::String && !n.data.empty();
    g_decimalChar.store(dOk ? static_cast<unsigned char>(d.data[0]) : '.',
                        std::memory_order_relaxed);
    g_negativeChar.store(nOk ? static_cast<unsigned char>(n.data[0]) : '-',
                         std::memory_order_relaxed);
    g_signsLoaded.store(true, std::memory_order_release);
  } catch (...) {
    // Unreadable: the signs stay unset and the next conversion asks again.
  }
}

void ResetLocaleSignsForTests() {
  g_signsLoaded.store(false);
  g_decimalChar.store(-1);
  g_negativeChar.store(-1);
  std::lock_guard<std::mutex> lock(g_formatsLock);
  g_formats.reset();
}

LocaleSigns CurrentLocaleSigns() {
  if (!g_signsLoaded.load(std::memory_order_acquire)) LoadLocaleSigns();
  return {g_decimalChar.load(std::memory_order_relaxed), g_negativeChar.load(std::memory_order_relaxed)};
}

char LocaleTimeSeparator() { return UserFormats().timeSeparator; }
