// The servers file: found, checked to be the user's own and private, read
// whole, its lines checked, and the @names of a run looked up in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "messages.h"
#include "net_runtime.h"
#include "servers.h"

// Larger than any list of servers a person keeps.
constexpr std::size_t FILE_LIMIT = std::size_t{1} << 20;
constexpr int MOST_ENTRIES = 4096;
// Groups within groups, deeper than any fleet needs.
constexpr int DEEPEST_GROUP = 64;

static char path[PATH_MAX];
// The file's text, its blanks and line ends made zeros as it is read.
static char text[FILE_LIMIT + 1];

struct Entry {
	const char *name;
	const char *fields; // after the name, each ended by a zero
	int field_count;    // after the name
	int line;
	bool group;
};
static Entry entries[MOST_ENTRIES];
static int entry_count;
// The entries in the order of their names.
static int by_name[MOST_ENTRIES];
// Set while a group's members are taken, and once a server or a whole
// group is taken: a group met again adds nothing, however the groups share
// their members.
static bool taking[MOST_ENTRIES], taken[MOST_ENTRIES];

const char *ServersFilePath()
{
	const char *file = std::getenv("ZQ_SERVERS");
	const char *config = std::getenv("XDG_CONFIG_HOME");
	const char *home = std::getenv("HOME");
	int length;
	if (file != nullptr && *file != 0)
		length = FormatBounded(path, sizeof(path), "%s", file);
	else if (config != nullptr && *config == '/')
		length = FormatBounded(path, sizeof(path), "%s/zqtools/servers", config);
	else if (home != nullptr && *home != 0)
		length = FormatBounded(path, sizeof(path), "%s/.config/zqtools/servers", home);
	else
		FatalError("No servers file: set ZQ_SERVERS or HOME");
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof(path))
		FatalError("The path of the servers file is too long");
	return path;
}

const char *EnvironmentPassword()
{
	const char *value = std::getenv("ZQ_RCON_PASSWORD");
	return value != nullptr ? value : "";
}

bool NamesServer(const char *argument)
{
	return argument[0] == '@';
}

// Volatile: the stores must happen although nothing reads them back.
static void Wipe(char *bytes, std::size_t size)
{
	for (volatile char *at = bytes; at < bytes + size; at++)
		*at = 0;
}

// What was read of the file so far: an error exit may come in the middle
// of a read.
static std::size_t text_read;

static void WipeText()
{
	Wipe(text, text_read);
	text_read = 0;
}

// Reads the whole file into `text`; returns its length.
static std::size_t ReadServersFile()
{
	// Not blocking on a FIFO put in its place; only a file is read.
	int file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (file == -1)
		FatalError("Unable to open the servers file %s: %s", path, std::strerror(errno));
	struct stat info;
	if (fstat(file, &info) != 0)
		FatalError("Unable to read the servers file %s: %s", path, std::strerror(errno));
	if (!S_ISREG(info.st_mode))
		FatalError("The servers file %s is not a file", path);
	// It holds passwords: the user's own, and no one else's to read or change.
	if (info.st_uid != geteuid())
		FatalError("The servers file %s belongs to another user; it must be your own",
		           path);
	if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
		FatalError(
		    "The servers file %s may be used by others (mode %03o); make it private: "
		    "chmod 600 %s",
		    path, static_cast<unsigned>(info.st_mode & 0777), path);
	std::size_t length = 0;
	for (;;) {
		ssize_t got = read(file, text + length, sizeof(text) - length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			FatalError("Unable to read the servers file %s: %s", path,
			           std::strerror(errno));
		if (got == 0)
			break;
		length += static_cast<std::size_t>(got);
		text_read = length;
		if (length == sizeof(text))
			FatalError("The servers file %s is larger than 1 MiB", path);
	}
	(void)close(file);
	text[length] = 0;
	return length;
}

static bool IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\r';
}

// Letters, digits, '.', '_' and '-'.
static bool GoodName(const char *name)
{
	std::size_t length =
	    std::strspn(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
	                      "0123456789._-");
	return length > 0 && name[length] == 0;
}

// At most 63 of them.
static bool ShortName(const char *name)
{
	return std::strlen(name) < sizeof(NamedServer::name);
}

static const char *NextField(const char *field)
{
	return field + std::strlen(field) + 1;
}

// Checks the line of `entry`: a server's address and password, or a
// group's members.
static void CheckEntry(const Entry &entry)
{
	if (!GoodName(entry.name))
		FatalError("%s:%d: a name holds letters, digits, '.', '_' and '-' only: \"%.64s\"",
		           path, entry.line, entry.name);
	if (!ShortName(entry.name))
		FatalError("%s:%d: a name has at most %zu characters: \"%.64s...\"", path,
		           entry.line, sizeof(NamedServer::name) - 1, entry.name);
	if (entry.field_count == 0)
		FatalError("%s:%d: no address after the name %s", path, entry.line, entry.name);
	const char *field = entry.fields;
	if (entry.group) {
		for (int i = 0; i < entry.field_count; i++, field = NextField(field))
			if (!NamesServer(field) || !GoodName(field + 1) || !ShortName(field + 1))
				FatalError("%s:%d: a group's members are @names: \"%.64s\"", path,
				           entry.line, field);
		return;
	}
	if (entry.field_count > 2)
		FatalError("%s:%d: more than a name, an address and a password", path, entry.line);
	if (std::strlen(field) >= sizeof(NamedServer::address) ||
	    CheckServerArgument(field) != ARGUMENT_OK)
		FatalError(
		    "%s:%d: \"%.64s\" is no <address>[:port] (a dotted quad or a name, a port "
		    "from 1 to 65535)",
		    path, entry.line, field);
	if (entry.field_count == 2) {
		const char *password = NextField(field);
		if (!SendablePassword(password, std::strlen(password)))
			FatalError("%s:%d: the password holds a control character", path,
			           entry.line);
		if (std::strlen(password) >= sizeof(NamedServer::password))
			FatalError("%s:%d: the password is longer than a request can hold", path,
			           entry.line);
	}
}

// Splits the text into entries, each line's fields ended by zeros.
static void ReadEntries(std::size_t length)
{
	int line = 0;
	for (char *start = text; start < text + length;) {
		line++;
		char *end = static_cast<char *>(std::memchr(start, '\n', text + length - start));
		if (end == nullptr)
			end = text + length;
		// A zero would cut the line short without a word: a password
		// shortened, fields left out.
		if (std::memchr(start, 0, static_cast<std::size_t>(end - start)) != nullptr)
			FatalError("%s:%d: the line holds a zero byte", path, line);
		*end = 0;
		char *p = start;
		start = end + 1;
		while (IsBlank(*p))
			p++;
		if (*p == 0 || *p == '#')
			continue;
		if (entry_count == MOST_ENTRIES)
			FatalError("%s:%d: more than %d entries", path, line, MOST_ENTRIES);
		Entry &entry = entries[entry_count++];
		entry = Entry{p, nullptr, 0, line, false};
		// Each run of blanks becomes one zero: the fields follow one
		// another, each ended by its zero.
		char *out = p;
		bool in_field = true;
		for (; *p != 0; p++) {
			if (IsBlank(*p)) {
				if (in_field)
					*out++ = 0;
				in_field = false;
				continue;
			}
			if (!in_field && entry.fields == nullptr)
				entry.fields = out;
			if (!in_field)
				entry.field_count++;
			in_field = true;
			*out++ = *p;
		}
		*out = 0;
		if (entry.fields == nullptr)
			entry.fields = out;
		entry.group = entry.field_count > 0 && NamesServer(entry.fields);
		CheckEntry(entry);
	}
}

// The entry named `name`; -1 for none.
static int FindEntry(const char *name)
{
	const int *begin = by_name, *end = by_name + entry_count;
	const int *at = std::lower_bound(begin, end, name, [](int entry, const char *key) {
		return std::strcmp(entries[entry].name, key) < 0;
	});
	return at != end && std::strcmp(entries[*at].name, name) == 0 ? *at : -1;
}

// Sorts the names, refusing one given twice, and checks that every member
// of a group is there.
static void IndexEntries()
{
	for (int i = 0; i < entry_count; i++)
		by_name[i] = i;
	// Alike names in the order of their lines. (std::sort: a stable sort
	// would bring in memory allocation and, with it, the C++ runtime's
	// exception support.)
	std::sort(by_name, by_name + entry_count, [](int a, int b) {
		int order = std::strcmp(entries[a].name, entries[b].name);
		return order != 0 ? order < 0 : a < b;
	});
	for (int i = 1; i < entry_count; i++) {
		const Entry &first = entries[by_name[i - 1]], &again = entries[by_name[i]];
		if (std::strcmp(first.name, again.name) == 0)
			FatalError("%s:%d: the name %s is given again (first on line %d)", path,
			           again.line, again.name, first.line);
	}
	for (int i = 0; i < entry_count; i++) {
		const Entry &entry = entries[i];
		const char *member = entry.fields;
		for (int m = 0; entry.group && m < entry.field_count;
		     m++, member = NextField(member))
			if (FindEntry(member + 1) == -1)
				FatalError("%s:%d: no server named %s for the group %s", path,
				           entry.line, member, entry.name);
	}
}

// Adds the server `index` stands for, or each of its group's, to `servers`;
// `depth` counts the groups it is in.
static void Take(int index, NamedServer *servers, int &count, int depth)
{
	const Entry &entry = entries[index];
	if (entry.group && taking[index])
		FatalError("%s:%d: the group %s holds itself", path, entry.line, entry.name);
	if (taken[index])
		return;
	if (entry.group) {
		if (depth == DEEPEST_GROUP)
			FatalError("%s:%d: groups within groups more than %d deep", path,
			           entry.line, DEEPEST_GROUP);
		taking[index] = true;
		const char *member = entry.fields;
		for (int m = 0; m < entry.field_count; m++, member = NextField(member))
			Take(FindEntry(member + 1), servers, count, depth + 1);
		taking[index] = false;
		taken[index] = true;
		return;
	}
	taken[index] = true;
	if (count == MOST_NAMED_SERVERS)
		FatalError("The @names stand for more than %d servers", MOST_NAMED_SERVERS);
	NamedServer &server = servers[count++];
	server = NamedServer{};
	const char *address = entry.fields;
	(void)FormatBounded(server.name, sizeof(server.name), "%s", entry.name);
	(void)FormatBounded(server.address, sizeof(server.address), "%s", address);
	if (entry.field_count == 2)
		(void)FormatBounded(server.password, sizeof(server.password), "%s",
		                    NextField(address));
}

// Whether the text is wiped at exit.
static bool wipe_at_exit;

int FindNamedServers(char *const *names, int count, NamedServer *servers)
{
	// Every error exit below ends through exit(), which wipes the text too.
	// (A plain flag, not a static set at its first use, whose guard would
	// bring the C++ runtime's exception support into the program.)
	if (!wipe_at_exit && std::atexit(WipeText) != 0)
		FatalError("Unable to arrange for the servers file to be wiped from memory");
	wipe_at_exit = true;
	// Each call reads the file afresh.
	entry_count = 0;
	std::memset(taking, 0, sizeof(taking));
	std::memset(taken, 0, sizeof(taken));
	(void)ServersFilePath();
	std::size_t length = ReadServersFile();
	ReadEntries(length);
	IndexEntries();
	int found = 0;
	for (int i = 0; i < count; i++) {
		int index = NamesServer(names[i]) ? FindEntry(names[i] + 1) : -1;
		if (index == -1)
			FatalError("No server named %.64s in %s", names[i], path);
		Take(index, servers, found, 0);
	}
	WipeText();
	return found;
}

void ForgetPassword(NamedServer &server)
{
	Wipe(server.password, sizeof(server.password));
}
