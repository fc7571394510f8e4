#pragma once
// Empties a folder tree without ever leaving it: every file and link below the
// root is deleted (a link itself, never what it points to), every folder that
// is empty when the walk reaches it is removed, and the walk goes on past what
// cannot be deleted. The root itself stays. Nothing is reported. Any thread.
#include <string>

// False when the root is missing, is not a folder, or is a link.
bool kvl_empty_folder_tree(const std::string& root);
