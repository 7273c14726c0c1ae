// Names compared as Windows' file systems compare them, and the order of a folder's items in an
// archive. Plain logic, the same on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zubri::archive {

// A key under which names that a case-insensitive Windows file system takes for the same name are
// equal (A.txt and a.txt, Ä and ä, Ж and ж, Ａ and ａ): every letter of the scripts the archive's code
// page holds upper-cased. UTF-8 in, UTF-8 out; bytes that are not UTF-8 stay as they are.
std::string CaseInsensitiveKey(std::string_view name);

// Puts a folder's item names into the order the writer stores them: the order NTFS lists a folder in,
// by the name upper-cased (as CaseInsensitiveKey does) in UTF-16 code units; names equal under that key
// (only a case-sensitive file system holds both) in the byte order of their UTF-8. So a tree gives the
// same archive on every system and file system.
void SortInTreeOrder(std::vector<std::string>& names);

} // namespace zubri::archive
