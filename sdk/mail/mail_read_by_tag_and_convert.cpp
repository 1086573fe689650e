// mail_read_by_tag_and_convert.cpp - KORAMailReadByTagAndConvert and
// KORAMailIConvertTags: one mail's section of the template copied to a private
// working file, its tags replaced there, and the result split into subject and
// body.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/line_format.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "list/list_internal.hpp"
#include "mail/mail_builtin_tags.hpp"
#include "mail/mail_internal.hpp"
#include "mail/mail_template.hpp"

namespace kora::mail {

namespace {

// The working file's name: unique and made by mkstemp, never a name another user
// can foresee and plant a link at.
constexpr char kWorkingFileTemplate[] = "/tmp/tempmail.XXXXXX";
constexpr int kHashArea = 512;
constexpr int kKeyListSize = 512;
constexpr char kSubjectMark[] = "Subject:";

// The working file, removed when its owner goes out of scope (every path).
class WorkingFile {
 public:
	WorkingFile() = default;
	WorkingFile(const WorkingFile &) = delete;
	WorkingFile &operator=(const WorkingFile &) = delete;
	~WorkingFile() {
		if (created_)
			::unlink(path_);
	}
	// Creates it (mode 0600, close-on-exec) and hands its descriptor to *fd.
	Status create(UniqueFd *fd) noexcept {
		std::memcpy(path_, kWorkingFileTemplate, sizeof kWorkingFileTemplate);
		UniqueFd made(::mkostemp(path_, O_CLOEXEC));
		if (!made)
			return Status::FromErrno(KLIB_ERR_OPEN);
		created_ = true;
		*fd = std::move(made);
		return Status::Ok();
	}
	const char *path() const noexcept { return path_; }

 private:
	char path_[sizeof kWorkingFileTemplate] = {};
	bool created_ = false;
};

// A table of the module's own when the caller gave none, freed on every path.
struct OwnTags {
	PKLIBSZHASH hash = nullptr;
	~OwnTags() { KLIBSzHashFree(hash); }
};

void log_open_failure(const char *path, const Status &st) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
	              "Failed to open %s. (%s)", path, st.error_text());
}

// Copies the tag's section into the working file; *found false when it is not
// there or a step failed (each failure logged).
void copy_section(const char *lang, const char *tag, WorkingFile *work, bool *found) {
	*found = false;
	char path[128];
	std::snprintf(path, sizeof path, "%s%s/mails", SZD_MAIL_TEMPLATES, lang);
	UniqueFile in(robust_fopen(path, "r"));
	if (!in)
		return log_open_failure(path, Status::FromErrno(KLIB_ERR_OPEN));
	UniqueFd out;
	if (Status st = work->create(&out); !st.ok())
		return log_open_failure(work->path(), st);
	std::string text;
	bool in_template = false;
	if (!read_section(in.get(), path, tag, &text, &in_template).ok() || !in_template)
		return;
	if (write_full(out.get(), text.data(), text.size()) != 0 || out.close() != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to write [%s] to file. (%s)", text.c_str(), std::strerror(errno));
		return;
	}
	*found = true;
}

// The working file's whole text, read at once after its size.
Status read_working_file(const char *path, std::string *text) {
	UniqueFd fd(robust_open(path, O_RDONLY | O_NOFOLLOW));
	if (!fd) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		log_open_failure(path, st);
		return st;
	}
	struct stat info{};
	if (fstat(fd.get(), &info) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_STAT);
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to stat file. (%s)", st.error_text());
		return st;
	}
	text->assign(static_cast<size_t>(info.st_size), '\0');
	const ssize_t got = read_full(fd.get(), text->data(), text->size());
	if (got != info.st_size) {
		report_send_failure("Yee....Read mail failed. Size was not match.");
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "read file failed. (%d) != (%lld)", static_cast<int>(got),
		              static_cast<long long>(info.st_size));
		return Status::Fail(KLIB_ERR_READ, got < 0 ? errno : 0);
	}
	return Status::Ok();
}

// Copies `text` into a buffer of `size` bytes, cut to size - 1.
void copy_cut(char *buf, int size, const std::string &text) noexcept {
	const size_t len = std::min(text.size(), static_cast<size_t>(size) - 1);
	std::memcpy(buf, text.data(), len);
	buf[len] = '\0';
}

// Subject: the rest of the first "Subject:" line. Body: the text around that line,
// without it and the CRs, LFs and spaces right after it.
Status split_mail(const std::string &text, char *subject, int subject_size, char *body,
                  int body_size) {
	const char *start = text.c_str();  // the text up to a NUL, as the template reads
	const char *mark = std::strstr(start, kSubjectMark);
	const char *line_end = mark != nullptr ? std::strchr(mark, '\n') : nullptr;
	if (line_end == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Bad email format.\n%s", start);
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	const char *value = mark + std::strlen(kSubjectMark);
	copy_cut(subject, subject_size, std::string(value, line_end));
	const char *rest = line_end;
	while (*rest == '\r' || *rest == '\n' || *rest == ' ')
		++rest;
	copy_cut(body, body_size, std::string(start, mark) + rest);
	return Status::Ok();
}

Status read_and_convert(const char *lang, const char *tag, char *subject, int subject_size,
                        char *body, int body_size, PKLIBSZHASH *tags) {
	OwnTags own;
	if (tags == nullptr || *tags == nullptr) {
		if (Status st = hash::allocate(KLIB_SZHASH_INIT_SLOTS, kHashArea, &own.hash); !st.ok()) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
			              "Failed to alloc memory for hash.");
			return st;
		}
		tags = &own.hash;
	}
	WorkingFile work;
	bool found = false;
	if (tag == nullptr)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "bad parameter.");
	else
		copy_section(lang, tag, &work, &found);
	if (!found) {
		report_send_failure("Failed to found mail tag");
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to read mail tag [%s].", tag != nullptr ? tag : "");
		return Status::Fail(KLIB_ERR_NOT_FOUND);
	}
	if (Status st = convert_tags(work.path(), tags); !st.ok()) {
		report_send_failure("Failed to convert mail content.");
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to convert mail.");
		return st;
	}
	Status st = Status::Fail(KLIB_ERR_BAD_PARAMETER);
	std::string text;
	if (subject == nullptr || body == nullptr || subject_size <= 0 || body_size <= 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "Bad parameter.");
	else if (st = read_working_file(work.path(), &text); st.ok())
		st = split_mail(text, subject, subject_size, body, body_size);
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to get subject and content from temp file.");
	return st;
}

// Replaces each key of the table by its value in the file, in slot order.
Status replace_tags(const char *path, const KLIBSZHASH *tags, const KLIBSZLIST *keys) {
	for (int i = 0; i < keys->nItem; ++i) {
		const char *key = keys->rgszItem[i];
		const char *value = SzKLIBSzHashGetValue(tags, key);
		if (value == nullptr || key[0] == '\0' || has_line_break(key) || has_line_break(value))
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
		int count = 0;  // a tag the section does not use is no failure
		if (Status st = file::replace_sub_str(path, key, value, &count); !st.ok())
			return st;
	}
	return Status::Ok();
}

Status convert(const char *path, PKLIBSZHASH *tags) {
	PKLIBSZLIST raw = nullptr;
	if (Status st = list::allocate(kKeyListSize, &raw); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to malloc for list.");
		return st;
	}
	ListOwner keys(raw);
	if (Status st = add_builtin_tags(tags); !st.ok())
		return st;
	if (Status st = hash::enum_keys(*tags, &raw); !st.ok()) {
		keys.release();
		keys.reset(raw);
		return st;
	}
	keys.release();
	keys.reset(raw);  // the push may have moved the list
	return replace_tags(path, *tags, keys.get());
}

}  // namespace

Status convert_tags(const char *path, PKLIBSZHASH *tags) noexcept {
	return guarded([&] { return convert(path, tags); });
}

Status read_by_tag_and_convert(const char *lang, const char *tag, char *subject,
                               int subject_size, char *body, int body_size,
                               PKLIBSZHASH *tags) noexcept {
	return guarded([&] {
		return read_and_convert(lang, tag, subject, subject_size, body, body_size, tags);
	});
}

}  // namespace kora::mail

extern "C" KORA_EXPORT int KORAMailReadByTagAndConvert(const char *szLang, const char *szTag,
                                                       char *szSubject, int cbSubject,
                                                       char *szBody, int cbBody,
                                                       PKLIBSZHASH *ppTags) {
	if (szLang == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "Bad parameter.");
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	kora::Status st = kora::mail::read_by_tag_and_convert(szLang, szTag, szSubject, cbSubject,
	                                                      szBody, cbBody, ppTags);
	return st.ok() ? 0 : KORA_FAIL(st);
}

extern "C" KORA_EXPORT int KORAMailIConvertTags(const char *szFile, PKLIBSZHASH *ppTags) {
	if (szFile == nullptr || ppTags == nullptr || *ppTags == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "Bad parameter.");
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	kora::Status st = kora::mail::convert_tags(szFile, ppTags);
	return st.ok() ? 0 : KORA_FAIL(st);
}
