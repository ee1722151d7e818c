// File-path functions. A separator is "/" or a backslash; results use "/".
// None of them limits the length of a path.
#pragma once

#include <string>

// The part of name up to and including its last separator; empty when it has none.
std::string FileNameToPath(const std::string& name);
// The part of name after its last separator; the whole name when it has none.
std::string PathToFileName(const std::string& name);

// relative joined to the directory base: each leading "../" (and a final
// "..") of relative removes one component of base, then "/" and the rest of
// relative follow. A trailing separator of base is not a component. Above
// the root of an absolute base nothing more is removed; a relative base that
// runs out of components keeps the remaining "../" groups.
std::string AbsolutePath(const std::string& base, const std::string& relative);
// The canonical absolute form of an existing path (realpath): no ".", ".."
// or symbolic link remains. Empty, with the reason in error when given, when
// the path does not exist or cannot be resolved.
std::string AbsolutePath(const std::string& path, std::string* error = nullptr);

// path expressed relative to the directory base. The longest common start of
// the two is compared without regard to letter case and is cut back to its
// last separator, so that only whole components are shared; each component
// of base after it becomes "../".
std::string RelativePath(const std::string& base, const std::string& path);
// path relative to the current working directory. A path that is relative
// already is returned as it is. Empty, with the reason in error when given,
// when the working directory cannot be found.
std::string RelativePath(const std::string& path, std::string* error = nullptr);
