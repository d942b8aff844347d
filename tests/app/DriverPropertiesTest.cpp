// The built-in cutter driver's dialog reaches the window layer and back.
#include <gtest/gtest.h>

#include <functional>

#include "app/DriverProperties.h"
#include "testsupport/FakeSpooler.h"

namespace {

class DialogSpooler : public testsupport::FakeSpooler {
 public:
  platform::DriverDialog dialog;
  void SetDriverDialog(platform::DriverDialog d) override { dialog = std::move(d); }
};

TEST(DriverProperties, DialogAnswersComeBackToTheDriver) {
  // Plays the user in the window program's dialog.
  std::function<bool(const std::string& queue, CutterDialogFields&)> user;
  DialogSpooler spooler;
  InstallDriverDialog(spooler, [&](uintptr_t, const std::string& queue, CutterDialogFields& f) {
    return user(queue, f);
  });
  ASSERT_TRUE(spooler.dialog);
  std::string seenQueue;
  user = [&](const std::string& queue, CutterDialogFields& f) {
    seenQueue = queue;
    EXPECT_EQ(f.OrientationFlags, cutter::kRotate90);
    // Where the cut goes, for the dialog to show.
    EXPECT_EQ(f.Port, "FILE Output");
    EXPECT_EQ(f.OutputFolder, "/home/sign/Documents");
    EXPECT_EQ(f.Cut.BladeOffsetMm, 0.25);
    f.Cut.WeedBorderMm = 4;
    f.OrientationFlags = cutter::kRotate270 | cutter::kMirrorX;
    f.RepeatCount = 4;
    f.RepeatGap = 800;
    return true;
  };
  platform::DriverDialogFields fields{cutter::kRotate90, 1, 0, "FILE Output",
                                      "/home/sign/Documents"};
  fields.Cut.BladeOffsetMm = 0.25;
  EXPECT_TRUE(spooler.dialog(0, "Cutter", fields));
  EXPECT_EQ(seenQueue, "Cutter");
  EXPECT_EQ(fields.OrientationFlags, cutter::kRotate270 | cutter::kMirrorX);
  EXPECT_EQ(fields.RepeatCount, 4);
  EXPECT_EQ(fields.RepeatGap, 800);
  EXPECT_EQ(fields.Cut.WeedBorderMm, 4);
  EXPECT_EQ(fields.Cut.BladeOffsetMm, 0.25);

  // Cancelled: the driver's fields stay as they were.
  user = [](const std::string&, CutterDialogFields& f) {
    f.RepeatCount = 9;
    return false;
  };
  EXPECT_FALSE(spooler.dialog(0, "Cutter", fields));
  EXPECT_EQ(fields.RepeatCount, 4);
}

}  // namespace
