// Access control of the log file.
#pragma once
#include <cstdint>
#include <string>

bool SetPathSecurityNull(const std::string& Path, bool Report);
bool TakeOwnership(const std::string& Path, bool Report);
bool AssertTakeOwnership(bool Enable, bool Report);
bool LookupAlias(const std::string& SidText, bool Report);
bool LogApiResult(bool Ok, const std::string& ApiName);
uint32_t LogApiCode(uint32_t Code, const std::string& ApiName);
uint32_t SetGenericAllInAcl(int32_t ObjectType, const std::string& Path,
                            const std::string& AccountName, bool Report);
// The account name found by the last LookupAlias ("Everyone" when it failed).
const std::string& EveryoneAccountName();
