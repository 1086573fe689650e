// faults.cpp - parsing and firing the device server's fault rules.
#include "faults.hpp"

#include <cstdint>
#include <iterator>

#include "text_words.hpp"

namespace kora::devices {

namespace {

constexpr const char *kOpNames[] = {
	"open", "read", "write", "erase", "getinfo", "lock", "unlock", "geometry", "fisentry",
	"readtable", "format", "partition", "arrayinfo", "getsize", "resync", "regioncount", "islocked",
};

std::optional<OpKind> op_from_name(const std::string &name) {
	for (size_t i = 0; i < std::size(kOpNames); ++i)
		if (name == kOpNames[i])
			return static_cast<OpKind>(i);
	return std::nullopt;
}

// "errno N", "flip [BYTE]" or "kill [PROGRAM]", from words[first] on.
std::optional<FaultAction> parse_action(const std::vector<std::string> &words, size_t first) {
	size_t left = words.size() - first;
	const std::string &verb = words[first];
	uint64_t n = 0;
	if (verb == "errno" && left == 2 && parse_number(words[first + 1], &n) && n > 0 && n < 4096)
		return FaultAction{FaultAction::Kind::kErrno, static_cast<int>(n), ""};
	if (verb == "flip" && left == 1)
		return FaultAction{FaultAction::Kind::kFlip, 0, ""};
	if (verb == "flip" && left == 2 && parse_number(words[first + 1], &n) && n < (1u << 30))
		return FaultAction{FaultAction::Kind::kFlip, static_cast<int>(n), ""};
	if (verb == "kill" && left == 1)
		return FaultAction{FaultAction::Kind::kKill, 0, ""};
	if (verb == "kill" && left == 2)
		return FaultAction{FaultAction::Kind::kKill, 0, words[first + 1]};
	return std::nullopt;
}

}  // namespace

const char *op_name(OpKind kind) { return kOpNames[static_cast<size_t>(kind)]; }

std::string FaultTable::add(const std::string &line) {
	std::vector<std::string> words = split_words(line);
	if (!words.empty() && words[0] == "fault")
		words.erase(words.begin());
	if (words.size() < 4)
		return "a fault needs KIND DEVICE CALL ACTION: " + line;
	std::optional<OpKind> kind = op_from_name(words[0]);
	if (!kind)
		return "unknown operation " + words[0];
	uint64_t call = 0;
	if (words[2] != "*" && (!parse_number(words[2], &call) || call == 0))
		return "the call number is 1 or more, or *: " + words[2];
	std::optional<FaultAction> action = parse_action(words, 3);
	if (!action || (action->kind == FaultAction::Kind::kFlip && *kind != OpKind::kWrite))
		return "bad action in: " + line;
	rules_.push_back({line, *kind, words[1], static_cast<long>(call), *action});
	return "";
}

std::optional<FaultAction> FaultTable::next(OpKind kind, const std::string &device) {
	std::optional<FaultAction> fired;
	for (Rule &rule : rules_) {
		if (rule.kind != kind || (rule.device != "*" && rule.device != device))
			continue;
		++rule.seen;
		if (!fired && (rule.call == 0 || rule.call == rule.seen))
			fired = rule.action;
	}
	return fired;
}

std::string FaultTable::describe() const {
	std::string text;
	for (const Rule &rule : rules_)
		text += rule.text + " (seen " + std::to_string(rule.seen) + ")\n";
	return text;
}

}  // namespace kora::devices
