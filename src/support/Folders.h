// Texts with %NAME% environment references, the user's shell folders, and
// folder chains made on the way to a file.
#pragma once
#include <string>

// Replaces %NAME% by the environment variable's value, rescanning from the
// start; gives up after kMaxExpansions replacements so that a variable whose
// value names itself cannot loop for ever.
constexpr int kMaxExpansions = 100;
std::string ExpandEnvironmentText(const std::string& Text);
// A folder of the current user's "User Shell Folders" key, expanded; falls
// back to "%USERPROFILE%\" + Name.
std::string GetUserShellFolder(const std::string& Name);
// Creates every folder named before a separator of Path; failures are ignored.
void CreateFolderChain(const std::string& Path);
