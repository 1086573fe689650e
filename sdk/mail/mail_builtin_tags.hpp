// mail_builtin_tags.hpp - the tags the mail area fills for every mail, and the
// bounded address lists they are made of.
#pragma once

#include <string>
#include <string_view>

#include "core/status.hpp"
#include "kora/hash.h"

namespace kora::mail {

// A list of ", "-separated entries in 256 bytes (its NUL included): an entry that
// does not fit whole is left out, and so is every entry after it.
class AddressList {
 public:
	void append(std::string_view entry);
	// Removes the final ", " of a non-empty list.
	void drop_last_separator();
	const std::string &text() const noexcept { return text_; }

 private:
	std::string text_;
	bool full_ = false;
};

// The addresses of the up interfaces (bond slaves hidden, at most 8) as
// "%s, " entries and their web addresses "http://%s:%s/, " with `port`, each list
// without its final ", ". The lister's failure is the status.
Status list_addresses(const std::string &port, AddressList *addresses, AddressList *web);

// Sets "%COMPANY_NAME%", "%HOSTNAME%", "%IP_ADDR%", "%HTTP_URL%" (with the DDNS
// address when DDNS is on and its entry whole), "%DATE%" and "%TIME%" in *tags
// (which may move). The lister's, the clock's or the hash's failure is the status.
// May throw std::bad_alloc.
Status add_builtin_tags(PKLIBSZHASH *tags);

}  // namespace kora::mail
