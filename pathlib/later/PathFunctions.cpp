/*
 * Splits, joins and relativises paths, mostly as pure text. The two-string forms of AbsolutePath
 * and RelativePath turn backslashes into "/" and never look at the disk. The forms with an error
 * argument ask the system instead: one resolves an existing path, the other takes the working
 * directory as base and passes it to the two-string form.
 */
#include "PathFunctions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string forwardSlashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::size_t lastSeparator(const std::string& name) { return name.find_last_of("/\\"); }

}  // namespace

// Together with PathToFileName this splits a name without loss: "/a/b.txt" gives "/a/" and
// "b.txt", which join to the name again.
std::string FileNameToPath(const std::string& name) {
  const std::size_t at = lastSeparator(name);
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

std::string PathToFileName(const std::string& name) {
  const std::size_t at = lastSeparator(name);
  return at == std::string::npos ? name : name.substr(at + 1);
}

// Counts the groups to climb, shortens base by that many components and appends the rest: "/a/b"
// with "../c/d" gives "/a/c/d", and "a" with "../../c" gives "../c".
std::string AbsolutePath(const std::string& baseIn, const std::string& relativeIn) {
  std::string base = forwardSlashes(baseIn);
  const std::string relative = forwardSlashes(relativeIn);
  // Leading "../" groups, and a relative part that ends in ".." after them.
  std::size_t ups = 0, at = 0;
  while (relative.compare(at, 3, "../") == 0) {
    ++ups;
    at += 3;
  }
  if (relative.compare(at, std::string::npos, "..") == 0) {
    ++ups;
    at += 2;
  }
  const std::string rest = relative.substr(at);

  // base names a directory; a trailing separator is not a component.
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const bool absolute = !base.empty() && base[0] == '/';
  std::size_t kept = 0;  // "../" groups that no component of a relative base can take
  for (; ups > 0; --ups) {
    const std::size_t cut = base.find_last_of('/');
    // These bases have nothing left to remove: empty, the root, "." or one ending in "..". Cutting
    // a ".." would undo a climb instead of adding one.
    if (base.empty() || base == "/" || base == "." || (cut == std::string::npos && base == "..") ||
        (cut != std::string::npos && base.compare(cut + 1, std::string::npos, "..") == 0)) {
      if (!absolute) ++kept;
      continue;
    }
    if (cut == std::string::npos) {
      base.clear();
    } else {
      base.erase(cut == 0 ? 1 : cut);  // the root stays
    }
  }
  std::string out = base;
  for (std::size_t i = 0; i < kept; ++i) out += out.empty() || out.back() == '/' ? "../" : "/..";
  // Nothing is left of base here, so an empty rest means the directory itself: "a" with ".." gives
  // ".".
  if (out.empty()) return rest.empty() ? std::string(".") : rest;
  if (rest.empty()) return out;
  return out.back() == '/' ? out + rest : out + "/" + rest;
}

std::string AbsolutePath(const std::string& path, std::string* error) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    if (error) *error = "cannot resolve " + path + ": " + std::strerror(errno);
    return std::string();
  }
  return resolved.get();
}

std::string RelativePath(const std::string& baseIn, const std::string& pathIn) {
  std::string base = forwardSlashes(baseIn);
  const std::string path = forwardSlashes(pathIn);
  // An absolute path has no form relative to a relative base, nor the other way round.
  if ((!base.empty() && base[0] == '/') != (!path.empty() && path[0] == '/')) return path;
  // base names a directory.
  if (base.empty() || base.back() != '/') base += '/';
  std::size_t common = 0;
  while (common < base.size() && common < path.size() &&
         std::tolower(static_cast<unsigned char>(base[common])) ==
             std::tolower(static_cast<unsigned char>(path[common])))
    ++common;
  // A path that is base without its trailing separator is base itself.
  if (common == path.size() && common + 1 == base.size()) return std::string();
  // Only whole components are shared.
  const std::size_t cut = base.find_last_of('/', common == 0 ? 0 : common - 1);
  // Cuts the match back to a separator: "/a/bc/" and "/a/bd" agree on "/a/b", but only "/a/"
  // counts, which gives "../bd".
  common = (cut == std::string::npos || common == 0) ? 0 : cut + 1;
  std::string out;
  for (std::size_t i = common; i < base.size(); ++i)
    if (base[i] == '/') out += "../";
  // The tail comes from path, so it keeps its own letter case even though the comparison ignored
  // case.
  return out + path.substr(common);
}

std::string RelativePath(const std::string& path, std::string* error) {
  if (path.empty() || !isSeparator(path[0])) return path;
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small, so it is doubled and the call repeated; any other error
  // ends the search.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) {
      if (error) *error = std::string("cannot find the current directory: ") + std::strerror(errno);
      return std::string();
    }
    buf.resize(buf.size() * 2);
  }
  std::string cwd = buf.data();
  if (cwd.empty() || !isSeparator(cwd.back())) cwd += '/';
  return RelativePath(cwd, path);
}
