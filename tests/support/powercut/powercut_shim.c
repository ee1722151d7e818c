/* A file-operation recorder for power-cut tests, loaded with LD_PRELOAD into
 * a program that saves into one folder (POWERCUT_DIR). Before every rename,
 * link, unlink, truncate, fsync and fdatasync the program makes, and once at
 * its end, it records the folder as it stands: every name and the file it
 * names (by inode), and the bytes of every file that changed since the last
 * record. A sync also records what the synced file held. Writes need no
 * record of their own: a record holds whatever the file holds by then, from
 * whatever descriptor (dup'ed or not, stdio or not) wrote it.
 *
 * The log (POWERCUT_LOG, a folder) holds "events" (one line per event:
 * "<seq> <op> <inode or -> <path>" and, for a synced file, "sync <seq>
 * <inode>"), "names-<seq>" (one line per name: "<inode> <name>") and
 * "bytes-<inode>-<seq>" (a file's bytes whenever they changed). The replay
 * (PowerCut.h) rebuilds from it every state a power cut could leave. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

static const char* g_dir;
static const char* g_log;
static long g_seq;
static int g_busy;

/* The last bytes recorded of each inode, by their CRC and length. */
#define MAX_FILES 4096
static struct {
  unsigned long ino;
  unsigned long crc;
  long long size;
  int known;
} g_files[MAX_FILES];
static int g_numFiles;

static int realUnlink(const char* p) {
  static int (*f)(const char*);
  if (!f) f = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  return f(p);
}

static int slot(unsigned long ino) {
  for (int i = 0; i < g_numFiles; ++i)
    if (g_files[i].ino == ino) return i;
  if (g_numFiles == MAX_FILES) return -1;
  g_files[g_numFiles].ino = ino;
  g_files[g_numFiles].known = 0;
  return g_numFiles++;
}

/* Reads the whole file open as fd; caller frees. */
static unsigned char* readAll(int fd, long long* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return NULL;
  unsigned char* buf = malloc(st.st_size > 0 ? (size_t)st.st_size : 1);
  long long at = 0;
  while (buf && at < st.st_size) {
    ssize_t r = pread(fd, buf + at, (size_t)(st.st_size - at), at);
    if (r <= 0) break;
    at += r;
  }
  *size = at;
  return buf;
}

static void appendLine(const char* name, const char* line) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", g_log, name);
  FILE* f = fopen(path, "a");
  if (!f) return;
  fputs(line, f);
  fclose(f);
}

/* Records the bytes of the file open as fd when they changed. */
static void recordBytes(int fd, unsigned long ino, long seq) {
  int s = slot(ino);
  if (s < 0) return;
  long long size = 0;
  unsigned char* buf = readAll(fd, &size);
  if (!buf) return;
  unsigned long crc = crc32(0L, buf, (uInt)size);
  if (!g_files[s].known || g_files[s].crc != crc || g_files[s].size != size) {
    char path[4096];
    snprintf(path, sizeof path, "%s/bytes-%lu-%ld", g_log, ino, seq);
    FILE* f = fopen(path, "wb");
    if (f) {
      if (size > 0) fwrite(buf, 1, (size_t)size, f);
      fclose(f);
    }
    g_files[s].known = 1;
    g_files[s].crc = crc;
    g_files[s].size = size;
    char line[128];
    snprintf(line, sizeof line, "%ld %lu\n", seq, ino);
    appendLine("bytes", line);
  }
  free(buf);
}

/* The folder as it stands: its names, and the bytes of its files. */
static void recordFolder(long seq) {
  DIR* d = opendir(g_dir);
  if (!d) return;
  char names[64];
  snprintf(names, sizeof names, "names-%ld", seq);
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", g_log, names);
  FILE* out = fopen(path, "w");
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    char file[4096];
    snprintf(file, sizeof file, "%s/%s", g_dir, e->d_name);
    int fd = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      if (out) fprintf(out, "%lu %s\n", (unsigned long)st.st_ino, e->d_name);
      recordBytes(fd, (unsigned long)st.st_ino, seq);
    }
    close(fd);
  }
  if (out) fclose(out);
  closedir(d);
}

static int inFolder(const char* p) {
  if (!p) return 0;
  char buf[4096];
  const char* slash = strrchr(p, '/');
  if (!slash) {
    if (!getcwd(buf, sizeof buf)) return 0;
  } else {
    size_t n = (size_t)(slash - p);
    if (n >= sizeof buf) return 0;
    memcpy(buf, p, n);
    buf[n] = 0;
  }
  char a[4096], b[4096];
  if (!realpath(buf[0] ? buf : "/", a) || !realpath(g_dir, b)) return 0;
  return strcmp(a, b) == 0;
}

static void event(const char* op, const char* path, int fd) {
  if (!g_dir || !g_log || g_busy) return;
  g_busy = 1;
  int saved = errno;
  long seq = ++g_seq;
  recordFolder(seq);
  char line[4400];
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      /* What the sync makes last, read through a descriptor of its own (the
       * program's may be open for writing only). */
      char self[64];
      snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      int rd = open(self, O_RDONLY | O_CLOEXEC);
      if (rd >= 0) {
        recordBytes(rd, (unsigned long)st.st_ino, seq);
        close(rd);
      }
      snprintf(line, sizeof line, "%ld %s %lu -\n", seq, op, (unsigned long)st.st_ino);
      appendLine("events", line);
    }
  } else {
    snprintf(line, sizeof line, "%ld %s - %s\n", seq, op, path ? path : "-");
    appendLine("events", line);
  }
  errno = saved;
  g_busy = 0;
}

__attribute__((constructor)) static void start(void) {
  g_dir = getenv("POWERCUT_DIR");
  g_log = getenv("POWERCUT_LOG");
  if (g_dir && g_log) {
    g_busy = 1;
    recordFolder(0);
    g_busy = 0;
  }
}

__attribute__((destructor)) static void end(void) { event("end", NULL, -1); }

#define NEXT(name)                        \
  static __typeof__(name)* real_##name;  \
  if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
  NEXT(rename);
  if (inFolder(to)) event("rename", to, -1);
  return real_rename(from, to);
}
int renameat(int fd1, const char* from, int fd2, const char* to) {
  NEXT(renameat);
  if (inFolder(to)) event("rename", to, -1);
  return real_renameat(fd1, from, fd2, to);
}
int link(const char* from, const char* to) {
  NEXT(link);
  if (inFolder(to)) event("link", to, -1);
  return real_link(from, to);
}
int unlink(const char* p) {
  if (inFolder(p)) event("unlink", p, -1);
  return realUnlink(p);
}
int truncate(const char* p, off_t n) {
  NEXT(truncate);
  if (inFolder(p)) event("truncate", p, -1);
  return real_truncate(p, n);
}
int ftruncate(int fd, off_t n) {
  NEXT(ftruncate);
  event("ftruncate", NULL, -1);
  return real_ftruncate(fd, n);
}
/* A sync is two events: the folder just before it (what a cut then leaves,
 * the file's new bytes unsynced), and the sync itself. */
int fsync(int fd) {
  NEXT(fsync);
  event("before-sync", NULL, -1);
  int r = real_fsync(fd);
  if (r == 0) event("fsync", NULL, fd);
  return r;
}
int fdatasync(int fd) {
  NEXT(fdatasync);
  event("before-sync", NULL, -1);
  int r = real_fdatasync(fd);
  if (r == 0) event("fdatasync", NULL, fd);
  return r;
}
