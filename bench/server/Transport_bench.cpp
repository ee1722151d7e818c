// Throughput and latency of kelvaneSrv's socket transport, measured against
// plain loopback TCP between two sockets in the same run.
//
//   upload:   a 256 MiB parameter block (one array) sent with a command
//   download: a reply of 100 MB (one array)
//   latency:  median of 1,000 "get_num_windows" exchanges, the first thousand
//             against the twentieth, so that a growing log shows up
//
// The real server runs under scripts/with-xvfb on a free port.
#include "CParametersMap.h"
#include "KelvaneTestClient.h"
#include "ServerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kelvane::test::KelvaneTestClient;
using kelvane::test::Reply;

namespace {

constexpr std::size_t kUploadBytes = std::size_t(256) << 20;
constexpr std::size_t kDownloadBytes = 100000000;

kelvane::test::ServerProcess* g_server = nullptr;
struct Rates {
  std::vector<double> megabytesPerSecond;  // one per iteration
  double bytes = 0, seconds = 0;           // summed over the iterations
};
std::map<std::string, Rates> g_rates;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Record(const std::string& name, std::size_t bytes, double seconds) {
  Rates& rates = g_rates[name];
  rates.megabytesPerSecond.push_back(bytes / seconds / 1e6);
  rates.bytes += static_cast<double>(bytes);
  rates.seconds += seconds;
}

// All bytes over all time.
double Overall(const Rates& rates) { return rates.seconds > 0 ? rates.bytes / rates.seconds / 1e6 : 0; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// --- Plain loopback TCP: one thread on each end.

struct RawPair {
  int client = -1, server = -1;
  RawPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    ::listen(listener, 1);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawPair() {
    ::close(client);
    ::close(server);
  }
};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, std::size_t size) {
  while (size) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The receiving end keeps what it reads in one buffer, as the server does.
void BM_RawLoopbackUpload(benchmark::State& state) {
  RawPair pair;
  std::vector<char> out(kUploadBytes, 'u'), in(kUploadBytes);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
      ReadAll(pair.server, in.data(), in.size());
      const char ack = 1;
      WriteAll(pair.server, &ack, 1);
    });
    WriteAll(pair.client, out.data(), out.size());
    char ack = 0;
    ReadAll(pair.client, &ack, 1);
    reader.join();
    Record("raw upload", kUploadBytes, Seconds(start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadBytes));
}

void BM_RawLoopbackDownload(benchmark::State& state) {
  RawPair pair;
  std::vector<char> out(kDownloadBytes, 'd'), in(kDownloadBytes);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { WriteAll(pair.server, out.data(), out.size()); });
    ReadAll(pair.client, in.data(), in.size());
    writer.join();
    Record("raw download", kDownloadBytes, Seconds(start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}

// --- The server.

// One array filling the block to 256 MiB.
std::string UploadBlock() {
  CParametersMap params;
  auto values = std::make_unique<CDoubleArray>();
  values->Create(1, static_cast<int>((kUploadBytes - 64) / 8));
  params.SetArray("vertices", std::move(values));
  return KelvaneTestClient::BlockOf(params);
}

void BM_ServerUpload(benchmark::State& state) {
  const std::string block = UploadBlock();
  KelvaneTestClient client(600);
  if (!client.Connect(g_server->Port())) {
    state.SkipWithError(client.LastError().c_str());
    return;
  }
  Reply reply;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!client.Exchange(0, "get_num_windows", block, &reply) || reply.status != 1) {
      state.SkipWithError(client.LastError().c_str());
      return;
    }
    Record("server upload", block.size(), Seconds(start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_ServerDownload(benchmark::State& state) {
  KelvaneTestClient client(600);
  if (!client.Connect(g_server->Port())) {
    state.SkipWithError(client.LastError().c_str());
    return;
  }
  // The body is taken off the wire into one buffer, as the raw reader does;
  // turning it back into a map is the parameter map's own benchmark.
  client.SetParseReplies(false);
  CParametersMap params;
  params.SetInt("fill", static_cast<int>(kDownloadBytes / 8));
  Reply reply;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!client.Exchange(0, "test_echo", params, &reply) || reply.status != 1) {
      state.SkipWithError(client.LastError().c_str());
      return;
    }
    Record("server download", static_cast<std::size_t>(reply.bodyLength), Seconds(start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}

// 20,000 exchanges on one connection; medians of the first and the last thousand.
void BM_ServerLatency(benchmark::State& state) {
  KelvaneTestClient client(60);
  if (!client.Connect(g_server->Port())) {
    state.SkipWithError(client.LastError().c_str());
    return;
  }
  Reply reply;
  for (auto _ : state) {
    std::vector<double> first, twentieth;
    for (int i = 0; i < 20000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!client.Exchange(0, "get_num_windows", "", &reply)) {
        state.SkipWithError(client.LastError().c_str());
        return;
      }
      const double us = Seconds(start) * 1e6;
      if (i < 1000) first.push_back(us);
      if (i >= 19000) twentieth.push_back(us);
    }
    state.counters["median_us_first_1000"] = Median(first);
    state.counters["median_us_20th_1000"] = Median(twentieth);
  }
}

BENCHMARK(BM_RawLoopbackUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ServerUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawLoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ServerDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ServerLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kelvane::test::ServerProcess server;
  kelvane::test::ServerOptions options;
  options.testCommands = true;
  if (!server.Start(options)) {
    std::fprintf(stderr, "cannot start kelvaneSrv: %s\n", server.LastError().c_str());
    return 1;
  }
  g_server = &server;
  {
    KelvaneTestClient client;
    Reply reply;
    if (!client.Connect(server.Port()) || !client.Exchange(-1, "get_num_windows", "", &reply)) {
      std::fprintf(stderr, "cannot open a window: %s\n", client.LastError().c_str());
      return 1;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_server = nullptr;
  const int status = server.Stop();

  // The first large allocation of a process may be slow (the kernel gathers
  // huge pages), so the overall rate (all bytes over all time) is shown
  // beside the median.
  std::printf("\nTransport against plain loopback TCP (MB/s; median of the iterations, overall in brackets):\n");
  for (const char* direction : {"upload", "download"}) {
    const Rates& raw = g_rates[std::string("raw ") + direction];
    const Rates& ours = g_rates[std::string("server ") + direction];
    if (raw.megabytesPerSecond.empty() || ours.megabytesPerSecond.empty()) continue;
    const double rawMedian = Median(raw.megabytesPerSecond), ourMedian = Median(ours.megabytesPerSecond);
    std::printf("  %-8s server %7.1f (%7.1f)   raw %7.1f (%7.1f)   ratio %.2f (%.2f), target >= 0.50\n", direction,
                ourMedian, Overall(ours), rawMedian, Overall(raw), ourMedian / rawMedian, Overall(ours) / Overall(raw));
  }
  return status == 0 ? 0 : 1;
}
