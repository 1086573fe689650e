// upgrade_databases.cpp - post-flash step: the service databases are brought to the
// new release with the database server's own tools, run through the shell: the
// photo tables changed (psql as user admin), the old media server database
// dropped, the service databases dumped into <volume>/.@pgsql_upgrade for the new
// release to load (private to root and the database user), and the media index
// rebuilt. The build of the installed system
// chooses the parts (the database flags of gUpdateState). The tools' results are
// not looked at: a table that exists already or a missing database changes nothing
// for the update.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/fd.hpp"
#include "core/shell_quote.hpp"
#include "shell/execute.h"
#include "stages.h"
#include "context/update_state.h"
#include "report/log.h"

namespace {

// The statements travel in single quotes inside the double-quoted command of su;
// a double quote of a statement is escaped, so that it reaches psql unchanged.
constexpr const char *kPhotoTableCommands[] = {
	"su -l admin -c \"/usr/kora/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken "
	"TYPE varchar(64)'\"",
	"su -l admin -c \"/usr/kora/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin "
	"bool DEFAULT false'\"",
};
constexpr const char *kVideoTableCommands[] = {
	"su -l admin -c \"/usr/kora/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT "
	"NULL,path text NOT NULL,name varchar(100),email varchar(128),\\\"comment\\\" text,date "
	"timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER "
	"TABLE video_comment OWNER TO admin;'\"",
	"su -l admin -c \"/usr/kora/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT "
	"NULL,path text NOT NULL, title text, description text,updated char(1),CONSTRAINT video_pkey "
	"PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;ALTER TABLE video_desc "
	"OWNER TO admin;'\"",
};
constexpr const char *kDropMediaCommand = "su -l admin -c \"/usr/kora/pgsql/bin/dropdb mediaserver\"";
constexpr const char *kDumpedDatabases[] = {"photo", "download", "surveillance", "roundcubemail"};
constexpr const char *kDumpDir = ".@pgsql_upgrade";
constexpr const char *kIndexCommand = "/usr/kora/bin/koraindex -R all";
constexpr size_t kCommandSize = 512;

template <size_t N>
void run_all(const char *const (&commands)[N]) {
	for (const char *command : commands)
		(void)UPDTExecute(command);
}

// The dumps hold the services' data (the mail and surveillance databases' users and
// secrets among it): nobody but root and the database user may read them, whatever
// the caller's umask. The directory is root's 0711 (nobody else lists it or puts a
// name into it, so no link planted there steers the shell's redirection); each dump
// is written under a umask of 077 (0600 from its first byte) and then given to the
// database user, who loads it in the new release.
constexpr mode_t kDumpDirMode = 0711;
constexpr mode_t kDumpMode = 0600;
constexpr const char *kDatabaseUser = "admin";

// Gives the dump directory its mode; false (logged) when it is not root's own
// directory: the dumps then stay unwritten.
bool settle_dump_dir(const std::string &dir) {
	if (kora::updater::settle_root_directory(dir, kDumpDirMode))
		return true;
	KORA_LOG_TEXT(LOG_ERR,
	              "%s is not a directory of root's that can be made private: no dump written",
	              dir.c_str());
	return false;
}

// Gives a dump to the database user (root's when there is none), mode 0600.
void settle_dump(const std::string &path) {
	kora::UniqueFd fd(kora::robust_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	struct stat st{};
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
		return;  // pg_dump wrote nothing there
	const struct passwd *user = getpwnam(kDatabaseUser);
	const uid_t uid = user != nullptr ? user->pw_uid : 0;
	const gid_t gid = user != nullptr ? user->pw_gid : 0;
	if (fchown(fd.get(), uid, gid) != 0 || fchmod(fd.get(), kDumpMode) != 0)
		KORA_LOG_TEXT(LOG_ERR, "cannot give %s to %s with mode 0600: %m", path.c_str(),
		              kDatabaseUser);
}

// The dump directory in the data volume, then one dump file per database. The
// volume comes from the command line: quoted, it stays one word whatever it holds.
void dump_databases() {
	const std::string volume = kora::shell_word(gszVolume);
	const std::string dir = std::string(gszVolume) + "/" + kDumpDir;
	kora::updater::PrivateUmask private_files;
	char szCmd[kCommandSize];
	if (kora::updater::format_command(szCmd, sizeof(szCmd), "mkdir %s/%s", volume.c_str(), kDumpDir)
	        .ok())
		(void)UPDTExecute(szCmd);
	if (!settle_dump_dir(dir))
		return;
	for (const char *db : kDumpedDatabases) {
		if (kora::updater::format_command(szCmd, sizeof(szCmd),
		                                  "/usr/kora/pgsql/bin/pg_dump -C -o -U admin %s > %s/%s/%s.sql",
		                                  db, volume.c_str(), kDumpDir, db)
		        .ok())
			(void)UPDTExecute(szCmd);
		settle_dump(dir + "/" + db + ".sql");
	}
}

}  // namespace

int UPDTUpgradeDatabases(void) {
	if (gUpdateState.iPhotoDbSteps & 1)
		run_all(kPhotoTableCommands);
	if (gUpdateState.iPhotoDbSteps & 2) {
		KORA_LOG_TEXT(LOG_ERR, "Update photo db to add video tables");
		run_all(kVideoTableCommands);
	}
	if (gUpdateState.fDropMediaDb == 1)
		(void)UPDTExecute(kDropMediaCommand);
	if (gUpdateState.fDumpDatabases == 1)
		dump_databases();
	(void)UPDTExecute(kIndexCommand);
	return 0;
}
