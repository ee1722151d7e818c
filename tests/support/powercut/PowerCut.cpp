/*
 * Rebuilds from a recorder's log the folder states a power cut could leave, and checks them
 * against states the folder really went through. read() has to run first: it fills the tables of
 * events, syncs, bytes and names that the other methods look up by event number, with 0 standing
 * for the folder before the first event. judgeEveryCut() then takes the cuts of each event and
 * compares what a reader makes of them with what it makes of the folder as it stood, from the last
 * synced event up to the cut.
 */
#include "PowerCut.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvane::test {

namespace {

// The unit in which unsynced data may or may not reach the disk; cutsAt() compares and mixes file
// versions in blocks of this size.
constexpr std::size_t kPage = 4096;

FileBytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// bytesOf() returns a reference, so its "no record" answer needs an object that outlives the call.
const FileBytes kNoBytes;

}  // namespace

std::string PowerCutLog::shimPath() { return std::string(KELVANE_POWERCUT_SHIM); }

std::map<std::string, std::string> PowerCutLog::recordingEnvironment(const std::string& folder,
                                                                     const std::string& logDir) {
  // The two folders must differ in role: the recorder watches POWERCUT_DIR and writes its own
  // files to POWERCUT_LOG.
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", shimPath()}, {"POWERCUT_DIR", folder}, {"POWERCUT_LOG", logDir}};
  // A sanitized program wants its runtime first among the libraries; the
  // recorder comes first instead, and only forwards file calls.
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env["ASAN_OPTIONS"] = std::string(asan) + ":verify_asan_link_order=0";
  return env;
}

bool PowerCutLog::read(const std::string& logDir, std::string& error) {
  m_dir = logDir;
  std::ifstream events(logDir + "/events");
  for (std::string line; std::getline(events, line);) {
    std::istringstream s(line);
    Event e;
    std::string inode;
    s >> e.seq >> e.op >> inode >> e.path;
    // Only a completed fsync or fdatasync is logged with an inode; renames, unlinks and the
    // before-sync events carry "-", so they never count as syncs. The log is in event order, which
    // keeps each list in m_syncs ascending.
    if (inode != "-") {
      e.inode = std::stoul(inode);
      m_syncs[e.inode].push_back(e.seq);
    }
    m_events.push_back(e);
  }
  std::ifstream bytes(logDir + "/bytes");
  for (std::string line; std::getline(bytes, line);) {
    std::istringstream s(line);
    long seq;
    unsigned long inode;
    s >> seq >> inode;
    // The index line gives the event first and the inode second, while the file name has them the
    // other way round. Bytes are logged only when they changed, so m_bytes has gaps that bytesOf()
    // bridges.
    m_bytes[inode][seq] = readBytes(logDir + "/bytes-" + std::to_string(inode) + "-" + std::to_string(seq));
  }
  // The bound is inclusive because names-0 is the folder at program start and the events count
  // from 1. Indexing m_names creates an entry even when the names file is absent or empty, which
  // syncedBytesOf() relies on for event 0.
  for (long seq = 0; seq <= static_cast<long>(m_events.size()); ++seq) {
    std::ifstream names(logDir + "/names-" + std::to_string(seq));
    auto& n = m_names[seq];
    for (std::string line; std::getline(names, line);) {
      const std::size_t space = line.find(' ');
      // Splitting at the first space only keeps file names that contain spaces whole.
      if (space != std::string::npos) n[line.substr(space + 1)] = std::stoul(line.substr(0, space));
    }
  }
  if (m_events.empty()) error = "the recorder logged no event in " + logDir;
  return !m_events.empty();
}

const FileBytes& PowerCutLog::bytesOf(unsigned long inode, long seq) const {
  const auto f = m_bytes.find(inode);
  if (f == m_bytes.end()) return kNoBytes;
  // Finds the newest record at or before seq: with records at 0, 3 and 7, seq 5 makes upper_bound
  // point at 7 and the step back gives 3. When the first record is already later than seq, the
  // file had no bytes yet.
  auto it = f->second.upper_bound(seq);
  if (it == f->second.begin()) return kNoBytes;
  return std::prev(it)->second;
}

FileBytes PowerCutLog::syncedBytesOf(unsigned long inode, long seq) const {
  long synced = -1;
  const auto s = m_syncs.find(inode);
  if (s != m_syncs.end())
    for (long at : s->second)
      if (at <= seq) synced = at;
  // A file the folder held before the program started was synced then.
  if (synced < 0) {
    const auto& start = m_names.at(0);
    for (const auto& [name, ino] : start)
      if (ino == inode) synced = 0;
  }
  // A file never synced counts as empty, even though its name may already be in the folder.
  return synced < 0 ? FileBytes() : bytesOf(inode, synced);
}

std::map<std::string, unsigned long> PowerCutLog::namesAt(long seq) const {
  const auto it = m_names.find(seq);
  return it == m_names.end() ? std::map<std::string, unsigned long>() : it->second;
}

FolderState PowerCutLog::asItStood(std::size_t k) const {
  FolderState state;
  const long seq = static_cast<long>(k);
  for (const auto& [name, inode] : namesAt(seq)) state[name] = bytesOf(inode, seq);
  return state;
}

std::size_t PowerCutLog::lastSyncedEvent(const std::string& name, std::size_t k,
                                         const std::vector<std::string>& openMarkers) const {
  // Walks back from k and takes the first event where name exists, no marker is present and the
  // file's bytes equal its synced bytes. The markers are checked per event, so a version seen
  // during an unfinished save is passed over in favour of an older one.
  for (long seq = static_cast<long>(k); seq >= 0; --seq) {
    const auto names = namesAt(seq);
    const auto it = names.find(name);
    bool open = false;
    for (const std::string& marker : openMarkers) open = open || names.count(marker) > 0;
    if (it == names.end() || open) continue;
    if (syncedBytesOf(it->second, seq) == bytesOf(it->second, seq)) return static_cast<std::size_t>(seq);
  }
  return 0;
}

std::vector<PowerCutLog::Cut> PowerCutLog::cutsAt(std::size_t k, std::size_t maxPerFile) const {
  const long seq = static_cast<long>(k);
  const auto names = namesAt(seq);
  FolderState synced;
  std::map<std::string, FileBytes> current;
  for (const auto& [name, inode] : names) {
    synced[name] = syncedBytesOf(inode, seq);
    current[name] = bytesOf(inode, seq);
  }
  std::vector<Cut> cuts;
  cuts.push_back({k, "every file as last synced", synced});
  for (const auto& [name, now] : current) {
    const FileBytes& old = synced[name];
    if (now == old) continue;
    // The pages where the file differs from its synced bytes.
    std::vector<std::size_t> pages;
    const std::size_t length = std::max(now.size(), old.size());
    // Compares the longer of both lengths, page by page. A page that reaches past the end of
    // either version counts as different: going from 5000 to 9000 bytes with page 0 unchanged
    // gives pages 1 and 2.
    for (std::size_t p = 0; p * kPage < length; ++p) {
      const std::size_t a = p * kPage, b = std::min(length, a + kPage);
      bool same = b <= now.size() && b <= old.size();
      for (std::size_t i = a; same && i < b; ++i) same = now[i] == old[i];
      if (!same) pages.push_back(p);
    }
    // A variant: the synced bytes with the chosen pages of the new ones; the
    // length is the new one once any page of it landed.
    auto variant = [&](const std::vector<std::size_t>& chosen, const std::string& what) {
      FileBytes bytes = old;
      // Growth fills with zeros, so a page that did not land reads as zeros beyond the old end; a
      // file that shrank is cut to its new length.
      if (!chosen.empty()) bytes.resize(now.size(), 0);
      for (std::size_t p : chosen)
        for (std::size_t i = p * kPage; i < std::min(now.size(), (p + 1) * kPage); ++i) bytes[i] = now[i];
      // Every other file stays at its synced bytes, so one cut varies a single file.
      Cut cut{k, name + ": " + what, synced};
      cut.state[name] = std::move(bytes);
      cuts.push_back(std::move(cut));
    };
    variant(pages, "every page written since its sync");
    // The variant with all pages counts as the first. Single pages need at least two changed pages
    // and leave-one-out sets at least three, since otherwise they repeat an earlier variant. Both
    // loops share the limit: with maxPerFile 6 and four pages, there are 1 + 4 singles + 1
    // leave-one-out.
    std::size_t made = 1;
    for (std::size_t i = 0; i < pages.size() && pages.size() > 1 && made < maxPerFile; ++i, ++made)
      variant({pages[i]}, "only page " + std::to_string(pages[i]));
    for (std::size_t i = 0; i < pages.size() && pages.size() > 2 && made < maxPerFile; ++i, ++made) {
      std::vector<std::size_t> rest = pages;
      rest.erase(rest.begin() + static_cast<long>(i));
      variant(rest, "all pages but " + std::to_string(pages[i]));
    }
  }
  return cuts;
}

std::string PowerCutLog::describe(std::size_t from, std::size_t to) const {
  std::ostringstream s;
  for (const Event& e : m_events)
    if (e.seq >= static_cast<long>(from) && e.seq <= static_cast<long>(to)) {
      // Sync events show the inode, the others the path; the names that follow carry inode and
      // size at that event.
      s << e.seq << " " << e.op << " " << (e.inode ? std::to_string(e.inode) : e.path);
      for (const auto& [name, inode] : namesAt(e.seq)) s << " [" << name << "=" << inode << " " << bytesOf(inode, e.seq).size() << "]";
      s << "\n";
    }
  return s.str();
}

std::string judgeEveryCut(const PowerCutLog& log, const std::string& name,
                          const std::function<std::string(const FolderState&, bool)>& reader, std::size_t& states) {
  // Cached by event because the ranges from the last synced event to the cut overlap from one k to
  // the next and each reader call may run a program.
  std::map<std::size_t, std::string> whole;  // the reader on the folder as it stood at an event (a kill there)
  auto wholeAt = [&](std::size_t j) -> const std::string& {
    auto it = whole.find(j);
    if (it == whole.end()) it = whole.emplace(j, reader(log.asItStood(j), false)).first;
    return it->second;
  };
  const std::vector<std::string> markers = {name + ".save-synced", name + ".append-synced", name + ".append-undo"};
  std::size_t failed = 0;
  std::string first;
  states = 0;
  for (std::size_t k = 1; k <= log.events(); ++k) {
    const std::size_t synced = log.lastSyncedEvent(name, k, markers);
    for (const PowerCutLog::Cut& cut : log.cutsAt(k)) {
      ++states;
      const std::string got = reader(cut.state, true);
      bool found = false;
      // Any answer in the range passes, older or newer, but not one that matches no moment of the
      // run.
      for (std::size_t j = synced; j <= k && !found; ++j) found = wholeAt(j) == got;
      if (!found && failed++ == 0)
        first = "event " + std::to_string(k) + " (" + cut.what + "), last synced at event " + std::to_string(synced) +
                ": the reader found " + got + "\nevents:\n" + log.describe(synced > 2 ? synced - 2 : 0, k + 1);
    }
  }
  if (failed == 0) return {};
  return std::to_string(failed) + " of " + std::to_string(states) + " states; the first: " + first;
}

void layOut(const FolderState& state, const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : state) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace kelvane::test
