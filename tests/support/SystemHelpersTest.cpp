/*
 * Checks the CRC-16 calculator against fixed values, its own table and a bitwise reference. Then
 * checks the parse of time-span text into days, OneSecond, and FreeListItems. GetCrcCalculator
 * hands out one shared calculator, while the reference comparison builds its own.
 */
#include "support/SystemHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Bit by bit, straight from the definition of CRC-16/ARC.
uint16_t ReferenceArc(const std::string& bytes) {
  // Starts at 0 and XORs each byte into the low bits. It then shifts out one bit at a time, XORing
  // 0xA001 whenever the bit shifted out was 1.
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

TEST(Crc, KnownValuesTableAndSelfTest) {
  Tcrc* crc = GetCrcCalculator();
  // Two calls return the same object.
  EXPECT_EQ(crc, GetCrcCalculator());
  // The self-test value equals the CRC of the "THE,QUICK,BROWN,FOX,0123456789" case below.
  EXPECT_EQ(crc->SelfTestCrc(), 47470);
  EXPECT_EQ(crc->TableEntry(0), 0x0000);
  EXPECT_EQ(crc->TableEntry(1), 0xC0C1);
  EXPECT_EQ(crc->TableEntry(2), 0xC181);
  EXPECT_EQ(crc->TableEntry(3), 0x0140);
  EXPECT_EQ(crc->TableEntry(255), 0x4040);
  struct Case {
    std::string bytes;
    uint16_t crc;
  } cases[] = {
      {"123456789", 0xBB3D},
      {"", 0},
      {"THE,QUICK,BROWN,FOX,0123456789", 47470},
      {std::string(1, '\0'), 0},
      {"A", 0x30C0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crc->CrcOfBuffer(c.bytes.data(), int32_t(c.bytes.size())), c.crc) << c.bytes;
    // LastCrc keeps the result of the latest CrcOfBuffer call.
    EXPECT_EQ(crc->LastCrc(), c.crc);
  }
}

TEST(Crc, AgreesWithTheBitwiseDefinition) {
  Tcrc crc;
  // A fixed seed makes the inputs repeatable, and lengths run from 0 to 63 bytes.
  std::mt19937 rng(7);
  for (int n = 0; n < 300; ++n) {
    std::string bytes(size_t(rng() % 64), '\0');
    for (char& b : bytes) b = char(rng());
    uint16_t step = 0;
    // Feeding CrcUpdate one byte at a time from 0 must give the same value as the whole buffer.
    for (unsigned char b : bytes) step = crc.CrcUpdate(step, b);
    uint16_t want = ReferenceArc(bytes);
    ASSERT_EQ(crc.CrcOfBuffer(bytes.data(), int32_t(bytes.size())), want);
    ASSERT_EQ(step, want);
  }
}

TEST(TimeSpan, TextsToDays) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"00:00:05", 5},        {"00:00:01", 1},      {"00:00:02", 2},
      {"00:00:00.3", 0.3},    {"00:00:00.01", 0.01}, {"01:30", 3600},
      {"5", 0},               {"", 0},              {"00:01:02.5", 62.5},
      {"00:00:01.1234", 2.234}, {"00:00:00.123", 0.123}, {" 1:02:03", 3723},
      {"-1:00:00", -3600},    {"1x:2y:3z", 3723},   {"::", 0},
      {"00:00:00.", 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(TimeSpanToDays(c.text) * 86400.0, c.seconds, 1e-9) << c.text;
}

TEST(TimeSpan, OneSecond) {
  InitSystemHelpers();
  // InitSystemHelpers sets OneSecond to one second expressed in days.
  EXPECT_DOUBLE_EQ(OneSecond, 1.0 / 86400.0);
}

TEST(FreeList, FreesInIndexOrderAndEmpties) {
  std::vector<int> freed;
  struct Item {
    std::vector<int>* log;
    int id;
    ~Item() { log->push_back(id); }
  };
  std::vector<std::unique_ptr<Item>> list;
  for (int i = 0; i < 4; ++i) list.push_back(std::make_unique<Item>(Item{&freed, i}));
  freed.clear();  // temporaries of the construction above
  // Items are destroyed in index order, and the list is left empty.
  FreeListItems(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(freed, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
