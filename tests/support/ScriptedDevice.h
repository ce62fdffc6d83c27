// An in-test boot loader on the device end of a LoopbackPair, run on its own
// thread: answers the handshake and requests by rules the test sets, records every
// request, and can stay silent or hang up at a chosen request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kivo::test {

struct Request {
  std::int32_t id = 0;
  std::int32_t sub = 0;
  std::array<std::int32_t, 9> data{};
  bool restZero = true;  // bytes 44..1023 were all zero
};

// Decodes a 1024-byte request as a test peer received it.
Request ParseRequest(const unsigned char* packet);

struct Ack {
  std::int32_t id;
  std::int32_t value;
};

class ScriptedDevice {
 public:
  enum class Action { kAnswer, kSilent, kHangUp };
  struct Rule {
    Action action = Action::kAnswer;
    std::optional<Ack> ack;          // default: (request id, 0)
    std::vector<unsigned char> raw;  // sent after the ack (or alone when no ack is read)
  };

  // Takes over the device socket fd (closed when the device ends).
  explicit ScriptedDevice(int fd);
  ~ScriptedDevice();  // hangs up and joins

  // Before Start. The handshake answer (default "VEKA"), or no answer at all.
  void SetHandshakeAnswer(std::string answer) { m_handshakeAnswer = std::move(answer); }
  void SetVersionWord(std::int32_t word) { m_versionWord = word; }
  // A rule for every request with this id and sub-id.
  void On(std::int32_t id, std::int32_t sub, Rule rule) { m_rules[{id, sub}] = std::move(rule); }
  // Information block served for 105/0 and 105/1 (its size is the 105/0 answer
  // unless a rule overrides it).
  void SetInfoBlock(std::vector<unsigned char> block) { m_infoBlock = std::move(block); }

  void Start();
  void Join();
  std::vector<Request> Requests() const;
  std::string HandshakeSeen() const;

 private:
  void Serve();
  bool WantsAck(const Request& r) const;

  int m_fd;
  std::string m_handshakeAnswer = "VEKA";
  std::int32_t m_versionWord = 0x00030000;
  std::map<std::pair<std::int32_t, std::int32_t>, Rule> m_rules;
  std::vector<unsigned char> m_infoBlock;
  mutable std::mutex m_lock;
  std::vector<Request> m_requests;  // guarded by m_lock
  std::string m_handshake;          // guarded by m_lock
  std::thread m_thread;
};

// An information block with the magic and the given (type, text) entries.
std::vector<unsigned char> MakeInfoBlock(const std::vector<std::pair<int, std::string>>& entries,
                                         std::size_t padTo = 500);

}  // namespace kivo::test
