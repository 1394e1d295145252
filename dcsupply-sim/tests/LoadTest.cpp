// Ten clients at once, each checking that every reply is its own and in order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ServerThread.h"
#include "TcpClient.h"

namespace dcsim::test {
namespace {

constexpr int kClients = 10;
constexpr int kQueriesPerClient = 10000;
constexpr int kBatch = 10;  // queries written at once before the replies are read

TEST(Load, TenClientsTenThousandQueriesEachWithoutLostOrMixedReplies) {
  InstrumentConfig config;
  config.supply.outputs = kClients;
  ServerThread server(config);
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  const auto started = std::chrono::steady_clock::now();

  std::vector<std::thread> clients;
  for (int id = 1; id <= kClients; ++id) {
    clients.emplace_back([&, id] {
      TcpClient client(server.port());
      // Output `id` at `id` volts across the 100-ohm load: every reading names its client.
      const std::string out = "INST OUT" + std::to_string(id);
      if (client.query(out + ";VOLT " + std::to_string(id) + ";OUTP 1;*OPC?") != "1") ++wrong;
      const double volts = id;
      const double amps = id / 100.0;
      for (int sent = 0; sent < kQueriesPerClient; sent += kBatch) {
        std::string batch;
        for (int i = 0; i < kBatch; ++i) batch += out + ((sent + i) % 2 ? ";MEAS:CURR?\n" : ";MEAS:VOLT?\n");
        client.write(batch);
        for (int i = 0; i < kBatch; ++i) {
          const std::optional<std::string> reply = client.readLine(std::chrono::seconds(10));
          if (!reply) return;  // the failure shows in the count of answers
          ++answered;
          // Readings come at full precision, so they read back exactly.
          if (std::stod(*reply) != ((sent + i) % 2 ? amps : volts)) ++wrong;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ load     ] " << answered << " queries from " << kClients << " clients in " << seconds << " s\n";
  EXPECT_EQ(answered, kClients * kQueriesPerClient);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace dcsim::test
