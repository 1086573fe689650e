// upgrade_databases.cpp - post-flash step: the service databases are brought to the
// new release with the database server's own tools, run through the shell: the
// photo tables changed (psql as user admin), the old media server database
// dropped, the service databases dumped into <volume>/.@pgsql_upgrade for the new
// release to load, and the media index rebuilt. The build of the installed system
// chooses the parts (the database flags of gUpdateState). The tools' results are
// not looked at: a table that exists already or a missing database changes nothing
// for the update.
#include <string>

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

// The dump directory in the data volume, then one dump file per database. The
// volume comes from the command line: quoted, it stays one word whatever it holds.
void dump_databases() {
	const std::string volume = kora::shell_word(gszVolume);
	char szCmd[kCommandSize];
	if (kora::updater::format_command(szCmd, sizeof(szCmd), "mkdir %s/%s", volume.c_str(), kDumpDir)
	        .ok())
		(void)UPDTExecute(szCmd);
	for (const char *db : kDumpedDatabases) {
		if (kora::updater::format_command(szCmd, sizeof(szCmd),
		                                  "/usr/kora/pgsql/bin/pg_dump -C -o -U admin %s > %s/%s/%s.sql",
		                                  db, volume.c_str(), kDumpDir, db)
		        .ok())
			(void)UPDTExecute(szCmd);
	}
}

}  // namespace

int UPDTUpgradeDatabases(void) {
	if (gUpdateState.iPhotoDbSteps & 1)
		run_all(kPhotoTableCommands);
	if (gUpdateState.iPhotoDbSteps & 2) {
		UPDT_LOG_TEXT("Update photo db to add video tables");
		run_all(kVideoTableCommands);
	}
	if (gUpdateState.fDropMediaDb == 1)
		(void)UPDTExecute(kDropMediaCommand);
	if (gUpdateState.fDumpDatabases == 1)
		dump_databases();
	(void)UPDTExecute(kIndexCommand);
	return 0;
}
