// The main window's cutter link: the status and traffic list with its log
// lines, the caption, and the open wait of the cutter port.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/CutterLink.h"
#include "comms/PortOut.h"
#include "platform/SerialDevice.h"
#include "testsupport/FakeSerialPorts.h"
#include "testsupport/LinkFixture.h"
#include "ui/Controls.h"

#ifndef _WIN32
#include "cuttersim/SerialSim.h"
#endif

namespace {

using namespace std::chrono_literals;

class LinkWindow : public ui::Form, public TCutterLink {
 public:
  // The link reaches its form and status bar only through the two overrides below, so the caption
  // and status text the tests read come from this window.
  LinkWindow() : ui::Form("LinkWindow") {
    // This starting caption differs from the one the link writes ("Trimline for CorelDRAW " plus a
    // port name), so a test can tell whether the link ever touched it.
    SetCaption("Trimline Interface for CorelDRAW");
    Bar = Make<ui::StatusBar>(this, "StatusBar1");
  }
  ui::StatusBar* Bar;

 protected:
  ui::Form& LinkForm() override { return *this; }
  ui::StatusBar& LinkStatusBar() override { return *Bar; }
};

class CutterLink : public testsupport::LinkFixture {
 protected:
  // Each test gets a new window on top of the fixture's headless application, platform and log
  // folder.
  LinkWindow w;
};

// Control characters become "#" plus their decimal code and NUL bytes are dropped. Surrounding
// blanks are trimmed, and each byte of 128 or more is coded alone, so "\xC3\xA9" becomes
// "#195#169". The log gets the stored text plus "\r\n", even for the empty line.
TEST_F(CutterLink, LinesAreTrimmedAndCleanedCharacterByCharacter) {
  struct C {
    std::string In, Stored;
  } cases[] = {
      {"ab\tc", "ab#9c"},
      {"abc\x7f", "abc#127"},
      {std::string("a\0b", 3), "ab"},
      {" \t x y \r\n", "x y"},
      {"one\ntwo", "one#10two"},
      {"\xC3\xA9t\xE9", "#195#169t#233"},
      {"#9", "#9"},  // an inserted "#9" is never taken for a tab again
      {"", ""},
  };
  // False asks for no time stamp, so the stored line is the cleaned text alone.
  for (const C& c : cases) w.AddStatusLine(c.In, false);
  ASSERT_EQ(w.FStatusLines.size(), std::size(cases));
  std::string log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(w.FStatusLines[i], cases[i].Stored) << i;
    log += cases[i].Stored + "\r\n";
  }
  EXPECT_EQ(LogText(), log);
}

TEST_F(CutterLink, StampedLinesStartWithDayAndTime) {
  w.AddStatusLine("<not traffic once stamped", true);
  ASSERT_EQ(w.FStatusLines.size(), 1u);
  const std::string& line = w.FStatusLines[0];
  // "dd.hh:mm:ss.zzz " then the text.
  ASSERT_EQ(line.size(), 16u + 25u);
  EXPECT_EQ(line.substr(2, 1) + line.substr(5, 1) + line.substr(8, 1) + line.substr(11, 1), ".::.");
  EXPECT_EQ(line.substr(15), " <not traffic once stamped");
  EXPECT_EQ(LogText(), line + "\r\n");
}

// A 150-character line keeps its first 100 characters in the list, followed by the note; the log
// still gets all 150.
TEST_F(CutterLink, LongPlainLineIsShortenedForDisplayButLoggedWhole) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += char('a' + i % 26);
  w.AddStatusLine(text, false);
  ASSERT_EQ(w.FStatusLines.size(), 1u);
  EXPECT_EQ(w.FStatusLines[0], text.substr(0, 100) + " ... truncate for display.");
  EXPECT_EQ(LogText(), text + "\r\n");
  // Exactly 100 characters stay as they are.
  w.AddStatusLine(text.substr(0, 100), false);
  EXPECT_EQ(w.FStatusLines[1], text.substr(0, 100));
}

TEST_F(CutterLink, TrafficLinesRunTogetherInTheListAndInTheLog) {
  // Lines that start with "<" or ">" count as traffic: each joins the list's last line, and the
  // log writes it with no line end until a plain line comes.
  for (const char* t : {"<1", ">2", "<3"}) w.AddStatusLine(t, false);
  EXPECT_EQ(w.FStatusLines, std::vector<std::string>{"<1>2<3"});
  EXPECT_EQ(LogText(), "");  // no line end yet
  w.AddStatusLine("plain", false);
  EXPECT_EQ(w.FStatusLines, (std::vector<std::string>{"<1>2<3", "plain"}));
  EXPECT_EQ(LogText(), "<1>2<3plain\r\n");
}

TEST_F(CutterLink, TrafficStartsANewLineOnceTheLastPassesOneHundred) {
  const std::string piece = "<" + std::string(9, 'x');  // 10 characters
  // Each piece joins while the last line is at most 100 long: 100 + 10 = 110, but 110 > 100 sends
  // the twelfth to a new line.
  for (int i = 0; i < 12; ++i) w.AddStatusLine(piece, false);
  // Ten pieces make 100 (not longer), the eleventh makes 110, the twelfth
  // starts anew; the log ends its line after the twelfth.
  ASSERT_EQ(w.FStatusLines.size(), 2u);
  EXPECT_EQ(w.FStatusLines[0].size(), 110u);
  EXPECT_EQ(w.FStatusLines[1], piece);
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += piece;
  EXPECT_EQ(LogText(), twelve + "\r\n");
  // A traffic line after a plain one joins the plain line.
  w.AddStatusLine("status", false);
  w.AddStatusLine(">ack", false);
  EXPECT_EQ(w.FStatusLines.back(), "status>ack");
}

TEST_F(CutterLink, WithoutAPortTheListGrowsWithAPortItKeepsFortyOne) {
  for (int i = 0; i < 45; ++i) w.AddStatusLine("line " + std::to_string(i), false);
  EXPECT_EQ(w.FStatusLines.size(), 45u);

  w.FStatusLines.clear();
  // The port is never opened; it is only here to carry the line limit.
  w.FPort = TPortOut::Create("none", 9600, 0, 8, 0, 20000, false, "");
  w.FPort->FLogLineLimit = 40;
  for (int i = 0; i < 45; ++i) w.AddStatusLine("line " + std::to_string(i), false);
  ASSERT_EQ(w.FStatusLines.size(), 41u);
  EXPECT_EQ(w.FStatusLines.front(), "line 4");
  EXPECT_EQ(w.FStatusLines.back(), "line 44");
}

TEST_F(CutterLink, CloseWithoutAPortLogsAndEndsTheCaptionInABlank) {
  // Closing with no port still logs the close click and sets the short caption with its trailing
  // blank, which ShowCaptionPort then fills with a name.
  w.CloseCutterPort();
  EXPECT_EQ(w.Caption(), "Trimline for CorelDRAW ");
  EXPECT_EQ(w.FPort, nullptr);
  EXPECT_NE(LogText().find(":Close Menu Click\r\n"), std::string::npos);
  w.ShowCaptionPort("COM3");
  EXPECT_EQ(w.Caption(), "Trimline for CorelDRAW COM3");
}

TEST_F(CutterLink, PortThatNeverOpensWaitsUntilAHandlerReleasesIt) {
  // The device does not exist, so each open fails and EnsureCutterPort keeps waiting. The posted
  // handler runs on each message pass until the status bar shows the waiting text, then drops
  // FPort, which ends the wait.
  w.FPortName = (logDir_ / "no-such-device").string();
  bool secondOpenReturned = false;
  TPortOut* waiting = nullptr;
  PostUntil([&] {
    if (w.Bar->Text().rfind("waiting to open " + w.FPortName + " Unable to open port", 0) != 0)
      return false;
    // A second open from a handler does nothing while the first waits.
    waiting = w.FPort.get();
    w.OpenCutterPort();
    secondOpenReturned = w.FPort.get() == waiting;
    w.FPort.reset();  // what a new printer selection does
    return true;
  });
  EXPECT_FALSE(w.EnsureCutterPort());
  EXPECT_TRUE(secondOpenReturned);
  EXPECT_NE(waiting, nullptr);
  // The process-wide opening flag must be cleared when the wait ends, or the next open would be
  // taken for a second one.
  EXPECT_FALSE(CutterPortOpening());
  EXPECT_EQ(w.Caption(), "Trimline Interface for CorelDRAW");
  // Only the first open is logged, so the nested call left no trace.
  EXPECT_EQ(Count(LogText(), ":Open Menu Click\r\n"), 1);
}

TEST_F(CutterLink, FailureWhileWaitingIsShownLoggedAndRaised) {
  // A device that is busy at first and then fails outright.
  auto device = std::make_shared<testsupport::FakeDeviceState>();
  device->FailOpen = true;
  device->OpenError = "busy";
  // The first attempt fails as "busy", which keeps the wait going; once Opens counts an earlier
  // attempt, the hook throws and ends it.
  device->OnOpen = [d = device.get()] {
    if (d->Opens > 0) throw std::runtime_error("device gone");
  };
  platform::GetPlatform().serial = std::make_unique<testsupport::FakeSerialPorts>(device);
  w.FPortName = "COM7";
  try {
    w.EnsureCutterPort();
    ADD_FAILURE() << "no error raised";
  } catch (const EFOpenError& e) {
    EXPECT_STREQ(e.what(), "unable to open port to communicate with cutter");
  }
  EXPECT_EQ(w.FPort, nullptr);
  EXPECT_FALSE(CutterPortOpening());
  // A message box gets "can't open serial port" and the name, then "\r" and the thrown reason. The
  // same text goes to the log, and the caller gets EFOpenError with its fixed wording.
  EXPECT_EQ(app_.messages, std::vector<std::string>{"can't open serial port COM7\rdevice gone"});
  EXPECT_NE(LogText().find(":TMainFrm.OpenMenuClick can't open serial port COM7\rdevice gone\r\n"),
            std::string::npos);
}

#ifndef _WIN32
TEST_F(CutterLink, OpenPortIsWiredToTheWindow) {
  // PtyCutter serves the simulated cutter on a pseudo-terminal, so the whole open runs against a
  // real device name.
  cuttersim::PtyCutter cutter(cuttersim::HeightOptions{});
  w.FPortName = cutter.Device();
  ASSERT_TRUE(w.EnsureCutterPort());
  ASSERT_NE(w.FPort, nullptr);
  EXPECT_TRUE(w.FPort->FIsOpen);
  EXPECT_EQ(w.Caption(), "Trimline for CorelDRAW " + cutter.Device());
  EXPECT_EQ(w.FPort->FLogLineLimit, 40);
  EXPECT_TRUE(w.FPort->FLogToHook);
  EXPECT_FALSE(w.FPort->FAutoClose);
  EXPECT_TRUE(w.HoldsPort());
  // The port's message traffic now lands in the window's list.
  std::string reply;
  // The query's traffic reaches the window's list through the log hook the open set up.
  w.FPort->Query("\x1b.vheight:", 80, reply);
  EXPECT_EQ(reply, "25400");
  ASSERT_FALSE(w.FStatusLines.empty());
  EXPECT_NE(w.FStatusLines.back().find("25400"), std::string::npos);
  w.CloseCutterPort();
  EXPECT_FALSE(w.HoldsPort());
  EXPECT_EQ(w.Caption(), "Trimline for CorelDRAW ");
}
#endif

}  // namespace

namespace {

using CutterLinkProgress = CutterLink;

TEST_F(CutterLinkProgress, LongSendGetsItsOwnWindowUnderTheTransmitWindow) {
  // Without the transmit progress window there is nothing to place it under.
  ASSERT_EQ(GetProgressForm(), nullptr);
  // A send window is placed only beneath the transmit window, so with none there it returns null.
  EXPECT_EQ(w.CreateSendProgress("Send Message Progress"), nullptr);

  TProgressFrm transmit;
  transmit.SetProgress(0.7);
  auto progress = w.CreateSendProgress("Send Message Progress");
  ASSERT_NE(progress, nullptr);
  auto* frm = dynamic_cast<TSendProgressFrm*>(progress.get());
  ASSERT_NE(frm, nullptr);
  const ui::Rect t = transmit.Bounds();
  EXPECT_EQ(frm->Form().Caption(), "Send Message Progress");
  // The send window takes the transmit window's left, width and height, and its top is the
  // transmit window's bottom.
  EXPECT_EQ(frm->Form().Bounds(), (ui::Rect{t.Left, t.Top + t.Height, t.Width, t.Height}));
  EXPECT_TRUE(frm->Form().Visible());
  EXPECT_EQ(frm->Form().ProgressBar->Position(), 0);
  progress->SetProgress(0.25);
  // The bar runs from 0 to 1000, so 0.25 shows as 250, as 0.7 shows as 700 above.
  EXPECT_EQ(frm->Form().ProgressBar->Position(), 250);
  // The transmit window keeps its own state and stays the process's one.
  EXPECT_EQ(transmit.ProgressBar->Position(), 700);
  EXPECT_EQ(GetProgressForm(), &transmit);
}

}  // namespace
