// SQL that asks SQLite for the time
const char *kSql = "UPDATE buchungen SET geaendert_am = datetime('now','localtime') WHERE id = ?";
