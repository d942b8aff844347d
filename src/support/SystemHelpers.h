// CRC-16/ARC, time-span texts and the one-second span.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// CRC-16/ARC (polynomial 0xA001 reflected, initial value 0, no final XOR).
class Tcrc {
 public:
  // Builds the table and checks it against the test text; a wrong result is
  // logged and shown, and the object is used all the same.
  Tcrc();
  uint16_t CrcUpdate(uint16_t Crc, uint8_t B) const;
  uint16_t CrcOfBuffer(const void* Buffer, int32_t Length);
  uint16_t SelfTestCrc() const { return FSelfTestCrc; }
  uint16_t LastCrc() const { return FLastCrc; }
  uint16_t TableEntry(uint8_t i) const { return FTable[i]; }

 private:
  uint16_t FTable[256];
  uint16_t FSelfTestCrc = 0;
  uint16_t FLastCrc = 0;
};

Tcrc* GetCrcCalculator();
// "H:M:S" or "H:M:S.F" in days; a text with one colon gives its hours only.
double TimeSpanToDays(const std::string& Text);
// One second in days; set by InitSystemHelpers at process start.
extern double OneSecond;
void InitSystemHelpers();

// Shows a message box over the program's windows; the window layer sets how
// when an application is installed. Without one the text is not shown.
void SetMessageShower(std::function<void(const std::string& Text)> Show);
void ShowUserMessage(const std::string& Text);

// Frees every object of the list in index order, then empties it.
template <class T>
void FreeListItems(std::vector<std::unique_ptr<T>>& List) {
  for (auto& p : List) p.reset();
  List.clear();
}
