// CRC-16/ARC, time-span texts and the one-second span.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Tcrc {
 public:
  Tcrc();
  uint16_t CrcUpdate(uint16_t Crc, uint8_t B) const;
  uint16_t CrcOfBuffer(const void* Buffer, int32_t Length);
  uint16_t SelfTestCrc() const { return FSelfTestCrc; }
  uint16_t LastCrc() const { return FLastCrc; }

 private:
  uint16_t FTable[256];
  uint16_t FSelfTestCrc = 0;
  uint16_t FLastCrc = 0;
};

Tcrc* GetCrcCalculator();
double TimeSpanToDays(const std::string& Text);
// One second in days; set by InitSystemHelpers at process start.
extern double OneSecond;
void InitSystemHelpers();

// Frees every object of the list in index order, then empties it.
template <class T>
void FreeListItems(std::vector<std::unique_ptr<T>>& List) {
  for (auto& p : List) p.reset();
  List.clear();
}
