// The migration steps that run before the flash writing, on fixture files of an
// installed system: the FTP passive port range, the rsync configuration and
// secrets, the smmsp group line and the code-page keys; and the photo permission
// step of phase C. Each table case runs on fresh files.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kora/file.h"
#include "stages.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"

using namespace kora::test;

namespace {

struct FileState {
	mode_t mode = 0;  // permission bits
	uid_t uid = 0;
	gid_t gid = 0;
	ino_t inode = 0;
};
FileState StatOf(const std::string &path) {
	struct stat st {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return {st.st_mode & 07777, st.st_uid, st.st_gid, st.st_ino};
}

// ---- FTP passive port range ----------------------------------------------------

TEST(FtpPassivePortRange, KeepsAtMost128Ports) {
	struct Case {
		const char *settings;
		const char *after;  // nullptr: unchanged
	} cases[] = {
	    {"ftplowport=\"55536\"\nftphighport=\"55663\"\n", nullptr},  // 128 ports already
	    {"ftplowport=\"55536\"\nftphighport=\"55664\"\n",
	     "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
	    {"ftplowport=\"1000\"\nftphighport=\"60000\"\nx=\"1\"\n",
	     "ftplowport=\"1000\"\nftphighport=\"1127\"\nx=\"1\"\n"},
	    {"ftplowport=\"55536\"\n", nullptr},                       // no high port
	    // Without a usable low port the range would become the privileged ports 0..127.
	    {"ftphighport=\"55999\"\n", nullptr},
	    {"ftplowport=\"0\"\nftphighport=\"55999\"\n", nullptr},
	    {"ftplowport=\"-5\"\nftphighport=\"55999\"\n", nullptr},
	    {"ftplowport=\"none\"\nftphighport=\"55999\"\n", nullptr},
	};
	for (const auto &c : cases) {
		WriteFile(SZF_KORA_INFO, c.settings);
		EXPECT_EQ(UpdateFTPPassivePortRange(), 0) << c.settings;
		EXPECT_EQ(ReadFile(SZF_KORA_INFO), c.after ? c.after : c.settings) << c.settings;
	}
}

// Root's lock directory, read-only and empty: no lock file can be made in it, so
// no settings lock can be taken. (Anything else at /tmp/lock, such as a file, is
// moved aside and the directory made anew.)
void MakeLockFilesImpossible() {
	std::filesystem::create_directories("/tmp/lock");
	MakeReadOnly("/tmp/lock");
}

TEST(FtpPassivePortRange, UnreadableOrUnwritableSettingsFail) {
	const std::string too_long = "ftplowport=\"" + std::string(130, '1') + "\"\nftphighport=\"2\"\n";
	struct Case {
		const char *name;
		std::string settings;  // "" : no settings file
		bool lock_dir_blocked;
		const char *message;
	} cases[] = {
	    {"no settings file", "", false,
	     "KLIBFileGetKeyValue(SZF_KORA_INFO, SZK_FTP_LOW_PORT) fail"},
	    {"low port does not fit", too_long, false,
	     "KLIBFileGetKeyValue(SZF_KORA_INFO, SZK_FTP_LOW_PORT) fail"},
	    {"high port does not fit", "ftplowport=\"2\"\nftphighport=\"" + std::string(130, '9') + "\"\n",
	     false, "KLIBFileGetKeyValue(SZF_KORA_INFO, SZK_FTP_HIGH_PORT) fail"},
	    {"settings lock unusable", "ftplowport=\"55536\"\nftphighport=\"55664\"\n", true,
	     "KORAINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[55663]) fail"},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		unlink(SZF_KORA_INFO);
		std::filesystem::remove_all("/tmp/lock");
		if (!c.settings.empty())
			WriteFile(SZF_KORA_INFO, c.settings);
		if (c.lock_dir_blocked)
			MakeLockFilesImpossible();
		EXPECT_EQ(UpdateFTPPassivePortRange(), -1) << c.name;
		EXPECT_TRUE(SyslogContains(std::string("(UpdateFTPPassivePortRange) ") + c.message))
		    << c.name;
		EXPECT_TRUE(SyslogContains("updater.c:")) << c.name;
		EXPECT_EQ(ReadFile(SZF_KORA_INFO), c.settings) << c.name;
	}
}

// ---- rsync configuration -------------------------------------------------------

TEST(RsyncdConf, ChrootOffAfterTheLockFileLineModesAndOwner) {
	struct Case {
		const char *name;
		const char *conf;   // nullptr: no configuration file
		const char *after;  // nullptr: unchanged
	} cases[] = {
	    {"lock-file line", "pid file = /var/run/rsyncd.pid\nlock file = /var/run/rsync.lock\n[net]\n",
	     "pid file = /var/run/rsyncd.pid\nlock file = /var/run/rsync.lock\nuse chroot = no\n[net]\n"},
	    {"chroot off already", "lock file = /l\nuse chroot = no\n", nullptr},
	    {"commented chroot line", "#use chroot = no\nlock file = /l\n",
	     "#use chroot = no\nlock file = /l\nuse chroot = no\n"},
	    {"no lock-file line", "pid file = /p\n", nullptr},
	    {"no configuration", nullptr, nullptr},
	};
	for (const auto &c : cases) {
		unlink("/etc/rsyncd.conf");
		if (c.conf)
			WriteFile("/etc/rsyncd.conf", c.conf, 0600);
		WriteFile("/etc/rsyncd.secrets", "u|c2VjcmV0\n", 0666);
		ASSERT_EQ(chown("/etc/rsyncd.secrets", 1024, 100), 0);
		EXPECT_EQ(UpdateRsyncdConf(), 0) << c.name;
		if (c.conf) {
			EXPECT_EQ(ReadFile("/etc/rsyncd.conf"), c.after ? c.after : c.conf) << c.name;
			EXPECT_EQ(StatOf("/etc/rsyncd.conf").mode, 0644u) << c.name;
		} else {
			EXPECT_FALSE(FileExists("/etc/rsyncd.conf")) << c.name;
		}
		FileState secrets = StatOf("/etc/rsyncd.secrets");
		EXPECT_EQ(secrets.mode, 0640u) << c.name;
		EXPECT_EQ(secrets.uid, 0u) << c.name;
		EXPECT_EQ(secrets.gid, 25u) << c.name;
		EXPECT_EQ(ReadFile("/etc/rsyncd.secrets"), "u|c2VjcmV0\n") << c.name;
	}
}

TEST(RsyncdConf, UnreadableConfigurationKeepsItsModeButSecretsAreFixed) {
	// A chroot line too long for the reader's buffer: the file is left alone.
	WriteFile("/etc/rsyncd.secrets", "", 0644);
	WriteFile("/etc/rsyncd.conf", "use chroot = no " + std::string(70, 'x') + "\n", 0600);
	EXPECT_EQ(UpdateRsyncdConf(), 0);
	EXPECT_EQ(StatOf("/etc/rsyncd.conf").mode, 0600u);
	EXPECT_EQ(StatOf("/etc/rsyncd.secrets").mode, 0640u);
	EXPECT_EQ(StatOf("/etc/rsyncd.secrets").gid, 25u);
}

TEST(RsyncdConf, FailedInsertIsLoggedAndLeavesTheFile) {
	const std::string conf = "lock file = /l\n";
	WriteFile("/etc/rsyncd.conf", conf, 0600);
	// /etc read-only: no temporary file can be made beside the configuration.
	EXPECT_EQ(RunInChild([] {
		          try {
			          if (unshare(CLONE_NEWNS) != 0)
				          return 90;
			          MakeReadOnly("/etc");
			          return UpdateRsyncdConf();
		          } catch (const std::exception &) {
			          return 97;
		          }
	          }),
	          0);
	EXPECT_EQ(ReadFile("/etc/rsyncd.conf"), conf);
	EXPECT_EQ(StatOf("/etc/rsyncd.conf").mode, 0600u);
	EXPECT_TRUE(SyslogContains("updater.c UpdateRsyncdConf("));
	EXPECT_TRUE(SyslogContains(") : KLIBFileAddLine(szFile=[/etc/rsyncd.conf] szKey=[lock file =] "
	                           "szLine=[use chroot = no] flag=OP_FIND_PREFIX) fail"));
}

// ---- rsync secrets -------------------------------------------------------------

constexpr const char *kSecrets = "/etc/rsyncd.secrets";

TEST(RsyncdSecrets, PlainSecretsBecomeBase64ByteExactly) {
	WriteFile(kSecrets,
	          "# rsync credentials\n"
	          "alice|c2VjcmV0\n"      // Base64 already: copied
	          "bob|secret1\n"         // 7 bytes: its NUL falls in the last group
	          "carol|passwd\n"        // 6 bytes: the NUL would start a group, not encoded
	          "  dave|ab \r\n"        // trimmed first
	          "\"eve|x y\"\n"         // enclosing quotes trimmed; 3 bytes: no NUL
	          "no secret here\n"
	          "\n"
	          "frank|\n"              // empty secret: valid (empty) Base64
	          "gina|a|b",             // split at the first bar; last line without LF
	          0600);
	ASSERT_EQ(chown(kSecrets, 1024, 100), 0);
	EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
	EXPECT_EQ(ReadFile(kSecrets),
	          "alice|c2VjcmV0\n"
	          "bob|c2VjcmV0MQA=\n"
	          "carol|cGFzc3dk\n"
	          "dave|YWIA\n"
	          "eve|eCB5\n"
	          "frank|\n"
	          "gina|YXxi\n");
	FileState st = StatOf(kSecrets);
	EXPECT_EQ(st.mode, 0640u);
	EXPECT_EQ(st.uid, 0u);
	EXPECT_EQ(st.gid, 25u);
	EXPECT_EQ(TempFilesOf("/etc", "rsyncd.secrets"), std::vector<std::string>{});
	// The secrets never reach the log, only their lengths.
	EXPECT_TRUE(SyslogContains("updater.c (CheckAndUpdateRsyncdSecrets):"));
	EXPECT_TRUE(SyslogContains("szEncodePass=[hidden], len=12"));
	for (const char *secret : {"secret1", "passwd", "c2VjcmV0MQA", "cGFzc3dk", "c2VjcmV0"})
		EXPECT_FALSE(SyslogContains(secret)) << secret;
}

TEST(RsyncdSecrets, SecretTooLongToEncodeIsDroppedWithAMessage) {
	WriteFile(kSecrets, "big|" + std::string(1600, '!') + "\nsmall|passwd\n", 0640);
	EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
	EXPECT_EQ(ReadFile(kSecrets), "small|cGFzc3dk\n");
	EXPECT_TRUE(SyslogContains("SzBase64EncodeOneLine() failed! inputBuf(auth:secret) = [big]"));
}

// The old file survives every failure; only a failed rename leaves the finished new
// file beside it.
TEST(RsyncdSecrets, AFailureNeverLosesTheOldFile) {
	const std::string old = "bob|secret1\n";
	struct Case {
		const char *name;
		std::function<void()> stage;
		const char *message;
		bool temp_left;
	} cases[] = {
	    {"no secrets file", [] { unlink(kSecrets); },
	     "fail to open [/etc/rsyncd.secrets]! errno=2/No such file or directory", false},
	    {"secrets path is a directory",
	     [] {
		     unlink(kSecrets);
		     mkdir(kSecrets, 0755);
	     },
	     "fail to read [/etc/rsyncd.secrets]! errno=21/Is a directory", false},
	    {"reads fail",
	     [] {
		     unlink(kSecrets);
		     LinkToUnreadable(kSecrets);
	     },
	     "fail to read [/etc/rsyncd.secrets]! errno=5/Input/output error", false},
	    {"disk full",
	     [&old] {
		     MountTmpfs("/etc", 4);
		     WriteFile(kSecrets, old, 0640);
		     FillUp("/etc");
	     },
	     "errno=28/No space left on device", false},
	    {"rename refused", [&old] { MakeRenameBusy(kSecrets, old, 0640); },
	     "rename /etc/rsyncd.secrets.", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ClearSyslog();
		// In a child with its own mounts; the files themselves are shared, so each
		// case starts from its own.
		ASSERT_EQ(RunInChild([&] {
			          try {
				          if (unshare(CLONE_NEWNS) != 0)
					          return 90;
				          std::filesystem::remove_all(kSecrets);
				          for (const std::string &name : TempFilesOf("/etc", "rsyncd.secrets"))
					          unlink(("/etc/" + name).c_str());
				          WriteFile(kSecrets, old, 0640);
				          c.stage();
				          std::string before = ReadFile(kSecrets);
				          if (CheckAndUpdateRsyncdSecrets() != 0)
					          return 1;
				          if (ReadFile(kSecrets) != before)
					          return 2;
				          std::vector<std::string> left = TempFilesOf("/etc", "rsyncd.secrets");
				          if (left.size() != (c.temp_left ? 1u : 0u))
					          return 3;
				          if (c.temp_left && (ReadFile("/etc/" + left[0]) != "bob|c2VjcmV0MQA=\n" ||
				                              StatOf("/etc/" + left[0]).mode != 0640))
					          return 4;
				          return 0;
			          } catch (const std::exception &) {
				          return 97;
			          }
		          }),
		          0);
		EXPECT_TRUE(SyslogContains(c.message));
	}
	EXPECT_TRUE(SyslogContains("file failed! errno=16/Device or resource busy"));
}

// ---- smmsp group ---------------------------------------------------------------

TEST(SmmspGroup, AdminJoinsBeforeNobodyAndNoMemberIsLost) {
	struct Case {
		const char *line;
		const char *after;  // nullptr: unchanged
	} cases[] = {
	    {"smmsp:x:25:a,b,nobody", "smmsp:x:25:a,b,admin,nobody"},
	    {"smmsp:x:25:a,b", "smmsp:x:25:a,b,admin"},
	    {"smmsp:x:25:a,admin", nullptr},
	    {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},
	    // Members are names, not substrings: no member is lost or mistaken for admin.
	    {"smmsp:x:25:nobody,bob", "smmsp:x:25:admin,nobody,bob"},
	    {"smmsp:x:25:administrator", "smmsp:x:25:administrator,admin"},
	    {"smmsp:x:25:nobodyx", "smmsp:x:25:nobodyx,admin"},
	    {"smmsp:x:25:", "smmsp:x:25:admin"},
	    {"smmsp:x:25", nullptr},  // no member field: left alone
	};
	for (const auto &c : cases) {
		ClearSyslog();
		const std::string before = std::string("root:x:0:\nadm:x:4:admin\n") + c.line + "\nusers:x:100:\n";
		WriteFile("/etc/group", before);
		EXPECT_EQ(CheckAndUpdateSmmspGroup(), 0) << c.line;
		const std::string after =
		    c.after ? std::string("root:x:0:\nadm:x:4:admin\n") + c.after + "\nusers:x:100:\n" : before;
		EXPECT_EQ(ReadFile("/etc/group"), after) << c.line;
	}
	EXPECT_TRUE(SyslogContains("the line [smmsp:x:25] of /etc/group has no member list"));
}

TEST(SmmspGroup, NoSmmspLineIsLogged) {
	WriteFile("/etc/group", "root:x:0:\n");
	EXPECT_EQ(CheckAndUpdateSmmspGroup(), 0);
	EXPECT_EQ(ReadFile("/etc/group"), "root:x:0:\n");
	EXPECT_TRUE(SyslogContains("updater.c (CheckAndUpdateSmmspGroup):"));
	EXPECT_TRUE(SyslogContains(
	    "KLIBFileGetLine() failed! file=[/etc/group] key=[smmsp:] errno=[0x2000]"));
}

// ---- code pages ----------------------------------------------------------------

TEST(CodepageKeys, NumbersBecomeLanguageCodes) {
	struct Case {
		const char *value;  // nullptr: key absent
		const char *code;
	} cases[] = {
	    {"936", "chs"},  {"950", "cht"}, {"949", "krn"},  {"932", "jpn"},
	    {"866", "rus"},  {"852", "plk"}, {"1254", "trk"}, {"850", "enu"},
	    {"437", "enu"},  {"utf8", "enu"}, {nullptr, "enu"}, {"12345678", "enu"},  // too long
	};
	for (const auto &c : cases) {
		std::string settings = "hostname=\"kora\"\n";
		if (c.value)
			settings += std::string("codepage=\"") + c.value + "\"\n";
		WriteFile(SZF_KORA_INFO, settings);
		EXPECT_EQ(UpdateCodepageKey("codepage"), 0) << (c.value ? c.value : "absent");
		char buf[16] = "";
		EXPECT_GT(KLIBFileGetKeyValue(SZF_KORA_INFO, "codepage", buf, sizeof(buf), 0), 0);
		EXPECT_STREQ(buf, c.code) << (c.value ? c.value : "absent");
	}
}

TEST(CodepageKeys, BothKeysConvertedAppleKeyRemovedSecondRunChangesNothing) {
	WriteFile(SZF_KORA_INFO,
	          "codepage=\"936\"\ncodepage_apple=\"10008\"\nhostname=\"kora\"\ncodepage_apple=\"1\"\n");
	EXPECT_EQ(UpdateCodepageKeys(), 0);
	const std::string converted = "codepage=\"chs\"\nhostname=\"kora\"\ncodepage_mediaservice=\"enu\"\n";
	EXPECT_EQ(ReadFile(SZF_KORA_INFO), converted);
	// Again, as after a rolled-back update: the file is not even rewritten.
	const ino_t inode = StatOf(SZF_KORA_INFO).inode;
	EXPECT_EQ(UpdateCodepageKeys(), 0);
	EXPECT_EQ(ReadFile(SZF_KORA_INFO), converted);
	EXPECT_EQ(StatOf(SZF_KORA_INFO).inode, inode);
}

TEST(CodepageKeys, FailedWriteIsReported) {
	WriteFile(SZF_KORA_INFO, "codepage=\"936\"\n");
	MakeLockFilesImpossible();  // the settings lock cannot be taken
	EXPECT_EQ(UpdateCodepageKey("codepage"), -1);
	EXPECT_TRUE(SyslogContains("updater.c ("));
	EXPECT_TRUE(SyslogContains(") Failed to set key [codepage] to value [chs]"));
	EXPECT_EQ(UpdateCodepageKeys(), 0);  // the step itself goes on
	EXPECT_EQ(ReadFile(SZF_KORA_INFO), "codepage=\"936\"\n");
}

// ---- photo directories ---------------------------------------------------------

// A directory of root's outside the share that a link in the share points to.
void StagePrivateDirectory() {
	WriteFile("/etc/kora-private/secret", "s", 0600);
	chmod("/etc/kora-private", 0700);
}
void ExpectPrivateDirectoryUntouched() {
	EXPECT_EQ(StatOf("/etc/kora-private").mode, 0700u);
	EXPECT_EQ(StatOf("/etc/kora-private/secret").mode, 0600u);
}

TEST(PhotoEaDirPerms, EveryEaDirAndItsContentsOpenToAll) {
	StagePrivateDirectory();
	WriteFile("/var/services/photo/trip/@eaDir/a.jpg/thumb", "t", 0600);
	WriteFile("/var/services/photo/@eaDir/index", "i", 0600);
	WriteFile("/var/services/photo/trip/b.jpg", "b", 0600);
	WriteFile("/var/services/photo/trip/deep/er/@eaDir/c.jpg/thumb", "c", 0600);
	ASSERT_EQ(mkfifo("/var/services/photo/@eaDir/queue", 0600), 0);
	chmod("/var/services/photo/trip/@eaDir", 0700);
	chmod("/var/services/photo/trip/@eaDir/a.jpg", 0700);
	chmod("/var/services/photo/trip", 0700);
	// Links, inside an @eaDir or named @eaDir, are neither followed nor changed.
	ASSERT_EQ(symlink("/etc/kora-private", "/var/services/photo/trip/@eaDir/private"), 0);
	ASSERT_EQ(symlink("/etc/kora-private", "/var/services/photo/trip/deep/@eaDir"), 0);
	EXPECT_EQ(UpdatePhotoEaDirPerms(), 0);
	for (const char *path : {"/var/services/photo/trip/@eaDir", "/var/services/photo/trip/@eaDir/a.jpg",
	                         "/var/services/photo/trip/@eaDir/a.jpg/thumb", "/var/services/photo/@eaDir",
	                         "/var/services/photo/@eaDir/index", "/var/services/photo/@eaDir/queue",
	                         "/var/services/photo/trip/deep/er/@eaDir",
	                         "/var/services/photo/trip/deep/er/@eaDir/c.jpg/thumb"})
		EXPECT_EQ(StatOf(path).mode, 0777u) << path;
	EXPECT_EQ(StatOf("/var/services/photo/trip").mode, 0700u);
	EXPECT_EQ(StatOf("/var/services/photo/trip/b.jpg").mode, 0600u);
	ExpectPrivateDirectoryUntouched();
}

// A user of the share swaps a link to a private directory of root's with an @eaDir
// directory, over and over, while the step runs again and again: whenever the walk
// meets the name, it is either the directory or a link it does not follow.
TEST(PhotoEaDirPerms, LinkSwappedInDuringTheWalkIsNeverFollowed) {
	StagePrivateDirectory();
	const std::string trip = "/var/services/photo/trip";
	WriteFile(trip + "/@eaDir/a.jpg/thumb", "t", 0600);
	ASSERT_EQ(symlink("/etc/kora-private", (trip + "/swap").c_str()), 0);
	for (const std::string &path : {trip, trip + "/@eaDir", trip + "/@eaDir/a.jpg",
	                               trip + "/@eaDir/a.jpg/thumb", trip + "/swap"})
		ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
	int counter[2];  // the swapper's first swap
	ASSERT_EQ(pipe(counter), 0);
	pid_t swapper = fork();
	if (swapper == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(1);
		const std::string ea_dir = trip + "/@eaDir", swap = trip + "/swap";
		bool told = false;
		for (;;) {
			bool swapped = renameat2(AT_FDCWD, ea_dir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0;
			if (swapped && !told)
				told = write(counter[1], "x", 1) == 1;  // the first swap tells the test
		}
	}
	close(counter[1]);
	char swapped;
	ASSERT_EQ(read(counter[0], &swapped, 1), 1) << "the swapper could not swap";
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	int runs = 0;
	while (std::chrono::steady_clock::now() < until || runs < 20) {
		EXPECT_EQ(UpdatePhotoEaDirPerms(), 0);
		++runs;
	}
	kill(swapper, SIGKILL);
	waitpid(swapper, nullptr, 0);
	close(counter[0]);
	ExpectPrivateDirectoryUntouched();
}

}  // namespace
