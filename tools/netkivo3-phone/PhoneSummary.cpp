// JSON form of the phone's summary: one object, keys in a fixed order, two-space
// indentation, the request list one request per line.
#include "tools/netkivo3-phone/PhoneSummary.h"

#include <cstdio>

namespace kivo::phone {
namespace {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// An empty optional becomes null, otherwise the number. This works only for types that
// std::to_string accepts.
template <typename T>
std::string Optional(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "null";
}

// Writes "key": value members with the commas between them.
class ObjectWriter {
 public:
  // Writes the opening brace at once. The first member is preceded by a newline alone and later
  // ones by a comma and newline. Members sit two spaces deeper than indent. Close must be called
  // once, after the last member.
  ObjectWriter(std::string* out, const std::string& indent) : m_out(out), m_indent(indent) {
    *m_out += "{";
  }
  void Raw(const char* key, const std::string& value) {
    *m_out += m_first ? "\n" : ",\n";
    m_first = false;
    *m_out += m_indent + "  " + Quote(key) + ": " + value;
  }
  void Close() { *m_out += "\n" + m_indent + "}"; }

 private:
  std::string* m_out;
  std::string m_indent;
  bool m_first = true;
};

// Each request is one line with its data words in full. ack is null when no acknowledgement was
// sent. raw_bytes and fault appear only when nonzero or non-empty.
std::string RequestJson(const RequestRecord& r) {
  std::string data = "[";
  for (std::size_t i = 0; i < r.data.size(); ++i) {
    data += (i ? ", " : "") + std::to_string(r.data[i]);
  }
  data += "]";
  std::string out = "{\"id\": " + std::to_string(r.id) + ", \"sub\": " + std::to_string(r.sub) +
                    ", \"name\": " + Quote(r.name) + ", \"data\": " + data + ", \"ack\": ";
  out += r.acked ? "[" + std::to_string(r.ackId) + ", " + std::to_string(r.ackValue) + "]"
                 : std::string("null");
  if (r.rawBytes) out += ", \"raw_bytes\": " + std::to_string(r.rawBytes);
  if (!r.fault.empty()) out += ", \"fault\": " + Quote(r.fault);
  return out + "}";
}

// Partition objects are indented to sit inside the top-level list. sha256 is null when empty, as
// with --discard.
std::string PartitionJson(const PartitionRecord& p) {
  std::string out;
  ObjectWriter w(&out, "    ");
  w.Raw("name", Quote(p.name));
  w.Raw("form", Quote(p.form));
  w.Raw("partition_id", Optional(p.partitionId));
  w.Raw("file_name", Quote(p.fileName));
  w.Raw("size", std::to_string(p.size));
  w.Raw("blocks", std::to_string(p.blocks));
  w.Raw("sha256", p.sha256.empty() ? "null" : Quote(p.sha256));
  w.Raw("complete", Bool(p.complete));
  w.Close();
  return out;
}

// An empty list is written as "[]". Otherwise each item goes on its own line at indent, and the
// closing bracket sits two spaces less. With "    " the items are at four spaces and the bracket
// at two, matching top-level members. indent must be at least two characters long for substr.
template <typename T, typename F>
std::string List(const std::vector<T>& items, F each, const std::string& indent) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i ? ",\n" : "\n") + indent + each(items[i]);
  }
  return out + "\n" + indent.substr(2) + "]";
}

}  // namespace

// The backslash is escaped too, so a literal "\x" in the output can only come from an escape. The
// hex digits are uppercase: byte 0x0A gives \x0A.
std::string EscapeBytes(const void* data, std::size_t len) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    if (b[i] >= 0x20 && b[i] < 0x7f && b[i] != '\\') {
      out += static_cast<char>(b[i]);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b[i]);
      out += buf;
    }
  }
  return out;
}

// Keys are written in a fixed order, whatever the summary holds. Absent optionals come out as
// null, and the text ends with a newline.
std::string ToJson(const Summary& s) {
  std::string out;
  ObjectWriter w(&out, "");
  w.Raw("tool", Quote("netkivo3-phone"));
  w.Raw("host", Quote(s.host));
  w.Raw("port", std::to_string(s.port));
  w.Raw("source", Quote(s.source));
  w.Raw("connected", Bool(s.connected));
  // The nested objects are built on a single line instead of through an ObjectWriter.
  w.Raw("handshake", "{\"seen\": " + Quote(s.handshakeSeen) + ", \"ok\": " + Bool(s.handshakeOk) +
                         ", \"answer\": " + Quote(s.handshakeAnswer) + "}");
  w.Raw("host_version", Optional(s.hostVersion));
  w.Raw("slot", Optional(s.slot));
  w.Raw("packet_size", std::to_string(s.packetSize));
  w.Raw("total_bytes", Optional(s.totalBytes));
  w.Raw("options", "{\"lock\": " + Bool(s.lockRequested) + ", \"erase\": " +
                       Bool(s.eraseRequested) + ", \"t_flash\": " + Bool(s.tflashRequested) +
                       ", \"rtn_for_sprint\": " + Bool(s.rtnRequested) + "}");
  w.Raw("close_seen", Bool(s.closeSeen));
  w.Raw("reboot_seen", Bool(s.rebootSeen));
  w.Raw("requests", List(s.requests, RequestJson, "    "));
  w.Raw("packets", std::to_string(s.packets));
  w.Raw("data_bytes", std::to_string(s.dataBytes));
  w.Raw("blocks_began_ns", std::to_string(s.blocksBeganNs));
  w.Raw("blocks_ended_ns", std::to_string(s.blocksEndedNs));
  w.Raw("partition_table",
        "{\"source\": " + Quote(s.table.source) + ", \"size\": " + std::to_string(s.table.size) +
            ", \"entries\": " + std::to_string(s.table.entries) + ", \"sha256\": " +
            Quote(s.table.sha256) + ", \"replaced\": " + Bool(s.tableReplaced) + "}");
  w.Raw("partitions", List(s.partitions, PartitionJson, "    "));
  w.Raw("violations", List(s.violations, Quote, "    "));
  w.Raw("faults", List(s.faults, Quote, "    "));
  w.Raw("storage_error", s.storageError.empty() ? "null" : Quote(s.storageError));
  w.Raw("end", Quote(s.end));
  w.Raw("exit_code", std::to_string(s.exitCode));
  w.Close();
  return out + "\n";
}

}  // namespace kivo::phone
