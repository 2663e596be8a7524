// Builds the sample database from its SQL script at build time:
//   make_demo_database <script.sql> <output.sqlite>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Exits with 2 for wrong usage and 1 for a failed step, so a build can stop on any nonzero status.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s script.sql output.sqlite\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();
    // sqlite3_open would reuse an existing file and run the script on top of old tables. A missing
    // file is fine, as the result is ignored.
    std::remove(argv[2]);
    sqlite3 *db = nullptr;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    char *error = nullptr;
    // VACUUM fails inside a transaction, so the script must commit any it opens. The newline keeps
    // a trailing "--" comment from swallowing it.
    const std::string sql = script.str() + "\nVACUUM;";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error ? error : "failed");
        sqlite3_free(error);
        sqlite3_close(db);
        // Statements before the failing one may already be stored, so the partial output is
        // deleted.
        std::remove(argv[2]);
        return 1;
    }
    sqlite3_close(db);
    return 0;
}
