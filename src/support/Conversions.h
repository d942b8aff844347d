// Text and number conversions used across the system.
#pragma once
#include <cstdint>
#include <string>

#include "support/Types.h"

std::string ExtractField(const std::string& Text, const std::string& Delimiter, int32_t Index);
long double TextToReal(const std::string& Text);
void LoadLocaleSigns();
// Test hook: forgets the cached locale signs.
void ResetLocaleSignsForTests();
std::string FormatReal(long double Value);
std::string FormatFixed(int32_t Decimals, long double Value);
std::string FormatPoint(const TRealPoint& Point, int32_t Decimals);
std::string PrintableChar(uint8_t Ch);
std::string CompressRuns(const std::string& Text);
std::string PrintableText(const std::string& Text);
std::string ExpandEnvironmentText(const std::string& Text);
std::string GetUserShellFolder(const std::string& Name);
void CreateFolderChain(const std::string& Path);
