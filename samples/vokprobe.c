// SPDX-License-Identifier: GPL-3.0-or-later
/* vokprobe: a small Windows program that stands in for the family's programs.
 *
 * Every start is recorded: the program's own path, its current folder and its
 * command line. With VOKPROBE_DIR set the record goes to <VOKPROBE_DIR>\<name>.txt
 * (name: the program's file name), one "key=value" line each, in UTF-8;
 * without it a message box shows the same lines.
 *
 * Arguments after "--probe" are questions answered through the Windows API,
 * each answer a line of the record:
 *   ini FILE SECTION KEY   GetPrivateProfileString    -> ini=VALUE
 *   read FILE              the file's lines           -> line=TEXT
 *   list DIR               FindFirstFile, recursively -> entry=PATH|ATTR|SIZE|YYYY-MM-DD hh:mm:ss
 *   free ROOT              GetDiskFreeSpace           -> free=SPC|BPS|FREE|TOTAL
 *   attr PATH              GetFileAttributes          -> attr=PATH|ATTR (-1: none)
 *   exists PATH            the long name Windows gives -> name=PATH|LONGNAME
 */
#include <windows.h>
#include <stdio.h>

// Writes a log of its own start and answers simple file system questions given on the command
// line. wWinMain picks the destination once through OpenRecord, then sends every line through Put,
// which looks at the shared record handle: a valid handle means the file, an invalid one means the
// text gathered in shown. Answer walks the words after the switch and hands each question its own
// slice of the argument array. The handle must be settled before the first Put, or early lines
// would land in the other destination.
static HANDLE record = INVALID_HANDLE_VALUE;
static WCHAR shown[8192];

// Formats one line and sends it to the open file or to the message text. Lines are cut at 4095
// characters, and a cut line loses its line break.
static void Put(const WCHAR *key, const WCHAR *value) {
    WCHAR line[4096];
    char bytes[12288];
    int n;
    DWORD written;
    _snwprintf(line, 4095, L"%ls=%ls\r\n", key, value);
    // _snwprintf writes no terminator when the text fills the limit, so one is set by hand here
    // and after the similar calls below.
    line[4095] = 0;
    if (record == INVALID_HANDLE_VALUE) {
        // A line that would overflow the buffer is dropped whole; a shorter one after it may still
        // fit.
        if (wcslen(shown) + wcslen(line) < 8191)
            wcscat(shown, line);
        return;
    }
    // The byte buffer is three times the line buffer (4096 * 3 = 12288) because one UTF-16 unit
    // needs at most three UTF-8 bytes. The length -1 makes the count include the terminator, which
    // the write leaves out.
    n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, NULL, NULL);
    if (n > 1)
        WriteFile(record, bytes, (DWORD)(n - 1), &written, NULL);
}

static void OpenRecord(const WCHAR *self) {
    WCHAR dir[MAX_PATH], path[MAX_PATH * 2];
    const WCHAR *name = wcsrchr(self, L'\\');
    // With the variable unset the handle stays invalid, which is what turns Put to the message
    // text.
    if (!GetEnvironmentVariableW(L"VOKPROBE_DIR", dir, MAX_PATH))
        return;
    _snwprintf(path, MAX_PATH * 2 - 1, L"%ls\\%ls.txt", dir, name ? name + 1 : self);
    path[MAX_PATH * 2 - 1] = 0;
    // Append access together with OPEN_ALWAYS keeps earlier records, so repeated starts add to the
    // same file.
    record = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
}

static void AskIni(WCHAR **a) {
    WCHAR value[1024];
    // The default text comes back when the file, section or key is missing, so a missing key can
    // be told from an empty value.
    GetPrivateProfileStringW(a[1], a[2], L"(none)", value, 1024, a[0]);
    Put(L"ini", value);
}

static void AskRead(WCHAR **a) {
    char bytes[65536];
    WCHAR text[65536];
    DWORD got = 0;
    WCHAR *line, *next;
    HANDLE file = CreateFileW(a[0], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        Put(L"read", L"(cannot open)");
        return;
    }
    // One read of at most 65535 bytes; anything beyond that in the file is not reported.
    ReadFile(file, bytes, sizeof bytes - 1, &got, NULL);
    CloseHandle(file);
    // The conversion returns the number of characters written, which is where the terminator goes.
    // An empty file gives 0, hence an empty text and no lines.
    text[MultiByteToWideChar(CP_ACP, 0, bytes, (int)got, text, 65535)] = 0;
    for (line = text; *line; line = next) {
        // Each CR LF is overwritten with a terminator and stepped over. "A\r\n\r\nB" gives the
        // lines "A", "" and "B"; a last line without a break ends at the text's own terminator.
        next = wcsstr(line, L"\r\n");
        if (!next)
            next = line + wcslen(line);
        else
            *next = 0, next += 2;
        Put(L"line", line);
    }
}

// Records a folder's entry before the entries inside it, calling itself for each subfolder. A
// folder that cannot be searched adds no lines.
static void ListDir(const WCHAR *dir) {
    WCHAR pattern[MAX_PATH], path[MAX_PATH], value[MAX_PATH + 100];
    WIN32_FIND_DATAW found;
    SYSTEMTIME utc, local;
    HANDLE find;
    _snwprintf(pattern, MAX_PATH - 1, L"%ls\\*", dir);
    pattern[MAX_PATH - 1] = 0;
    find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // Following these two entries would make the recursion run in circles. The continue still
        // reaches FindNextFileW in the loop condition.
        if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L".."))
            continue;
        _snwprintf(path, MAX_PATH - 1, L"%ls\\%ls", dir, found.cFileName);
        path[MAX_PATH - 1] = 0;
        FileTimeToSystemTime(&found.ftLastWriteTime, &utc);
        // A NULL zone means the machine's current time zone, so recorded times depend on its
        // settings.
        SystemTimeToTzSpecificLocalTime(NULL, &utc, &local);
        _snwprintf(value, MAX_PATH + 99, L"%ls|%lu|%llu|%04u-%02u-%02u %02u:%02u:%02u", path,
                   found.dwFileAttributes,
                   ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow,
                   local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                   local.wSecond);
        value[MAX_PATH + 99] = 0;
        Put(L"entry", value);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListDir(path);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

static void AskFree(WCHAR **a) {
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    WCHAR value[200];
    if (!GetDiskFreeSpaceW(a[0], &spc, &bps, &freeClusters, &total)) {
        Put(L"free", L"(fails)");
        return;
    }
    _snwprintf(value, 199, L"%lu|%lu|%lu|%lu", spc, bps, freeClusters, total);
    Put(L"free", value);
}

static void AskAttr(WCHAR **a) {
    WCHAR value[MAX_PATH + 20];
    // The failure value has all bits set, so the signed cast prints it as -1 instead of
    // 4294967295.
    _snwprintf(value, MAX_PATH + 19, L"%ls|%ld", a[0], (long)(LONG)GetFileAttributesW(a[0]));
    value[MAX_PATH + 19] = 0;
    Put(L"attr", value);
}

static void AskExists(WCHAR **a) {
    WCHAR full[MAX_PATH] = L"(none)", value[MAX_PATH * 2 + 2];
    if (!GetLongPathNameW(a[0], full, MAX_PATH))
        wcscpy(full, L"(none)");
    _snwprintf(value, MAX_PATH * 2 + 1, L"%ls|%ls", a[0], full);
    value[MAX_PATH * 2 + 1] = 0;
    Put(L"name", value);
}

// Words that match no question, or that have too few arguments after them, are passed over one at
// a time.
static void Answer(int argc, WCHAR **argv) {
    static const struct {
        const WCHAR *name;
        int args;
        void (*ask)(WCHAR **);
    } questions[] = {{L"ini", 3, AskIni},   {L"read", 1, AskRead},   {L"free", 1, AskFree},
                     {L"attr", 1, AskAttr}, {L"exists", 1, AskExists}};
    int i = 0, q;
    while (i < argc) {
        if (!wcscmp(argv[i], L"list") && i + 1 < argc) {
            Put(L"list", argv[i + 1]);
            ListDir(argv[i + 1]);
            i += 2;
            continue;
        }
        for (q = 0; q < (int)(sizeof questions / sizeof *questions); ++q) {
            // For "ini F S K" argc is 4 and i is 0, so 0 + 3 < 4 holds. The handler gets the array
            // from F on, i moves to 3, and the increment after the loop takes it to 4.
            if (!wcscmp(argv[i], questions[q].name) && i + questions[q].args < argc) {
                questions[q].ask(argv + i + 1);
                i += questions[q].args;
                break;
            }
        }
        ++i;
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    WCHAR self[MAX_PATH], cwd[MAX_PATH];
    int argc = 0, i;
    WCHAR **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    (void)instance, (void)previous, (void)commandLine, (void)show;
    GetModuleFileNameW(NULL, self, MAX_PATH);
    GetCurrentDirectoryW(MAX_PATH, cwd);
    OpenRecord(self);
    Put(L"start", L"");
    Put(L"program", self);
    Put(L"cwd", cwd);
    Put(L"cmdline", GetCommandLineW());
    // Starts at 1 because the first element is the program itself. Everything after the switch
    // belongs to Answer, so the loop ends there.
    for (i = 1; i < argc; ++i) {
        if (!wcscmp(argv[i], L"--probe")) {
            Answer(argc - i - 1, argv + i + 1);
            break;
        }
        Put(L"arg", argv[i]);
    }
    Put(L"end", L"");
    // The message box also appears when the file could not be created, since the handle is invalid
    // then too.
    if (record != INVALID_HANDLE_VALUE)
        CloseHandle(record);
    else
        MessageBoxW(NULL, shown, L"VokandWIN family program (sample)", MB_OK | MB_ICONINFORMATION);
    return 0;
}
