// The settings file read once for many key lookups: every answer is the one the key
// reader gives for the same file, key and buffer (value, size, absent, too small),
// and a file that cannot be read is a failure, never an empty index.
#include <gtest/gtest.h>

#include <string>

#include "file/key_value_index.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPath = "/etc/mail";

struct Answer {
	int result = 0;
	int code = 0;  // 0: success
	std::string value;
	bool operator==(const Answer &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Answer &a) {
	return os << "{" << a.result << ", 0x" << std::hex << a.code << std::dec << ", \"" << a.value << "\"}";
}

Answer FromReader(const char *key, int size) {
	std::string buf(static_cast<size_t>(size), '\0');
	Answer a;
	a.result = KLIBFileGetKeyValue(kPath, key, size > 0 ? buf.data() : nullptr, size, 0);
	if (a.result < 0)
		a.code = KLIBErrorGet();
	else if (a.result > 0 && size > 0)
		a.value = buf.c_str();
	if (a.result < 0)
		a.result = -1;
	return a;
}

Answer FromIndex(const kora::file::KeyValueIndex &index, const char *key, int size) {
	std::string buf(static_cast<size_t>(size), '\0');
	Answer a;
	kora::Status st = index.get(key, size > 0 ? buf.data() : nullptr, size, &a.result);
	if (!st.ok()) {
		a.code = st.code();
		a.result = -1;
	} else if (a.result > 0 && size > 0) {
		a.value = buf.c_str();
	}
	return a;
}

TEST(KeyValueIndex, AnswersAsTheKeyReader) {
	const std::string content =
	    "a=1\na=2\n"             // the first key line decides
	    "b=\nb=2\n"              // an empty first value: absent
	    "c\nc=3\n"               // no "=": absent
	    "d=  \n"                 // blanks: an empty value
	    "e=\"\"\n"
	    "f = \" x \"\n"
	    "g=h=i\n"
	    "==j = k\n"
	    "#l=1\n;l=2\n l=3\n"     // comments, then a key with a blank before it
	    "m=v\r\n"                // CRLF
	    "n=\r\n"
	    "o=" + std::string(40, 'o') + "\n"
	    "p\tq = r\n"
	    "last=no line end";
	WriteFile(kPath, content);
	kora::file::KeyValueIndex index;
	ASSERT_TRUE(index.load(kPath).ok());
	for (const char *key : {"a", "b", "c", "d", "e", "f", "g", "j", "l", "#l", "m", "n", "o", "p\tq",
	                        "last", "absent", "", "=", " l"}) {
		for (int size : {64, 41, 40, 2, 0}) {
			SCOPED_TRACE(std::string("key [") + key + "] size " + std::to_string(size));
			EXPECT_EQ(FromIndex(index, key, size), FromReader(key, size));
		}
	}
}

TEST(KeyValueIndex, FileThatCannotBeReadIsAFailure) {
	kora::file::KeyValueIndex index;
	EXPECT_EQ(index.load("/etc/absent").code(), KLIB_ERR_OPEN);
	WriteFile("/etc/dir/keep", "");
	EXPECT_EQ(index.load("/etc/dir").code(), KLIB_ERR_READ);
	int result = -1;
	EXPECT_TRUE(index.get("keep", nullptr, 0, &result).ok());
	EXPECT_EQ(result, 0);
}

}  // namespace
