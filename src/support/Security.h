// Access control of the log file.
//
// The log file lives in the user's own application-data folder and keeps the
// access that folder gives it: nothing here opens a file to other accounts.
#pragma once
#include <cstdint>
#include <string>

// Called on each log file just created. Never widens the file's access: it
// keeps what its per-user folder gives it, narrowed to its owner (the user,
// the system account, the administrators) where that would let other accounts
// in. True when the user can read and write the file and no other account
// can (always true on systems without access lists).
bool SetPathSecurityNull(const std::string& Path, bool Report);
// True when the current user already controls the file; changes nothing.
// False on systems without access lists.
bool TakeOwnership(const std::string& Path, bool Report);
// Enables or disables the take-ownership privilege of the process token.
bool AssertTakeOwnership(bool Enable, bool Report);
// Finds the local account name of a SID ("WD": Everyone) for EveryoneAccountName.
bool LookupAlias(const std::string& SidText, bool Report);
// Log a line for a failing call: "result false error code N:text from Api".
bool LogApiResult(bool Ok, const std::string& ApiName);
// Log a line for a non-zero code: "result C error code N:text from Api".
uint32_t LogApiCode(uint32_t Code, const std::string& ApiName);
// Replaces the explicit entries of a file's access list by full access for
// one account; 0 on success, 87 for an empty path.
uint32_t SetGenericAllInAcl(int32_t ObjectType, const std::string& Path,
                            const std::string& AccountName, bool Report);
// The account name found by the last LookupAlias ("Everyone" before the first,
// empty after a lookup that found none).
std::string EveryoneAccountName();
// The last path passed to SetPathSecurityNull.
std::string SecuredPath();
