// The two checks that guard a cut: the queue's driver and the block's signature.
#include <gtest/gtest.h>

#include "driver/Queues.h"
#include "settings/CutterDriver.h"
#include "settings/DriverCheck.h"
#include "settings/ZephPrinters.h"
#include "testsupport/PrinterWorld.h"

namespace {

// The queue check over the built-in spooler (Linux); under Wine, tests/win32.
#ifndef _WIN32
using testsupport::PrinterWorld;

TEST(DriverCheck, QueuesOfTheCutterDriverPassAndOthersFail) {
  PrinterWorld world;
  // The queue is defined in the hive the spooler reads from.
  driver::Queues(*world.Hive).Add("Cutter", "USB");
  TPrinter printer(*world.Spooler);
  EXPECT_TRUE(IsCutterDriver(printer, "Cutter"));
  // The queue name is matched regardless of case.
  EXPECT_TRUE(IsCutterDriver(printer, "CUTTER"));  // the queue is found ignoring case
  EXPECT_FALSE(IsCutterDriver(printer, "Unknown"));
  EXPECT_FALSE(IsCutterDriver(printer, ""));

  std::string dir = world.Spooler->DriverDirectory();
  auto drivers = world.Spooler->InstalledDrivers();
  // The spooler answers with exactly one installed driver, whose name the cases below reuse.
  ASSERT_TRUE(drivers && drivers->size() == 1);
  std::string name = (*drivers)[0].Name;
  struct C {
    const char* Why;
    std::optional<std::vector<platform::DriverEntry>> Drivers;
    bool Passes;
  };
  // Each case replaces the spooler's answer about installed drivers. Only the installed driver's
  // name, together with a driver file in folder 3 under the driver directory (compared regardless
  // of case), passes.
  for (const C& c : {
           C{"path compared ignoring case",
             std::vector<platform::DriverEntry>{{name, dir + "\\3\\CUTTER.DLL"}}, true},
           C{"right name, file elsewhere",
             std::vector<platform::DriverEntry>{{name, dir + "\\4\\cutter.dll"}}, false},
           C{"right file, other driver name",
             std::vector<platform::DriverEntry>{{"Generic", dir + "\\3\\cutter.dll"}}, false},
           C{"list cannot be read", std::nullopt, false},
       }) {
    // nullopt stands for a driver list that cannot be read, which fails the check.
    world.Spooler->DriversAnswer = c.Drivers;
    EXPECT_EQ(IsCutterDriver(printer, "Cutter"), c.Passes) << c.Why;
  }
}

#endif

// The check passes only for one of two four-byte values at offset 156 that fit wholly within the
// given size.
TEST(DriverCheck, SignatureIsOneOfTwoValuesAtOffset156) {
  struct C { std::string Bytes; size_t Size; bool Passes; };
  // A size of 160 fits the four bytes exactly (156 + 4); a size of 159 leaves room for only three.
  for (const C& c : {C{"MDEP", 20172, true}, C{"BRSK", 20172, true}, C{"MDEp", 20172, false},
                     C{"KSRB", 20172, false}, C{std::string(4, '\0'), 20172, false},
                     C{"BRSK", 160, true}, C{"BRSK", 159, false}, C{"", 0, false}}) {
    // At least one byte is allocated, so data() is a valid pointer even for the size-0 case.
    std::vector<uint8_t> block(std::max<size_t>(c.Size, 1), 0);
    // Copies only the bytes that fit: for size 159 that is min(4, 159 - 156) = 3 bytes; for size 0
    // nothing is copied.
    if (c.Size >= 160 || (c.Size > 156 && !c.Bytes.empty()))
      std::copy(c.Bytes.begin(), c.Bytes.begin() + std::min<size_t>(4, c.Size - 156),
                block.begin() + 156);
    EXPECT_EQ(HasCutterSignature(block.data(), c.Size), c.Passes) << c.Bytes << " " << c.Size;
  }
  // A null block fails even when a large size is claimed.
  EXPECT_FALSE(HasCutterSignature(nullptr, 20172));
}

}  // namespace
