// The class registry: Windows key/value semantics, the .reg file format, and
// safety of the file under concurrent writers and failed writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "pressmark/testsupport/environment.h"
#include "pressmark/testsupport/temp_folder.h"
#include "test_support.h"

using namespace pressmark::platform;
using pmtest::readFile;
using pmtest::writeFile;
using pressmark::testing::ScopedEnv;

namespace {

// Exercises the file-backed class registry through RegKey: Windows-style key and value semantics,
// the exact .reg text written and read, refusal of corrupt files, no lost updates among concurrent
// processes and threads, an intact file after a failed write, a user file merged over a machine
// file, and how environment variables choose the files. Fixtures derived from pmtest::TempRegistry
// supply root(), file() and dir(); root() opens the user's file alone, while RegKey::classesRoot()
// also merges in the file that PRESSMARK_MACHINE_CLASSES_REG names. Forked children leave through
// _exit so the parent's test state and exit handlers are not run again.
class Registry : public pmtest::TempRegistry {};

TEST_F(Registry, KeyAndValueNamesAreCaseInsensitiveAndKeepTheirCase) {
    ASSERT_EQ(root().setSubKeyValue("CLSID\\{ABC}\\InprocServer32", "/opt/m.so"), ERROR_SUCCESS);
    RegKey key;
    ASSERT_EQ(root().openSubKey("clsid\\{abc}\\INPROCSERVER32", &key), ERROR_SUCCESS);
    ASSERT_EQ(key.setValue("ThreadingModel", "Apartment"), ERROR_SUCCESS);
    ASSERT_EQ(key.setValue("THREADINGMODEL", "Both"), ERROR_SUCCESS) << "the same value, overwritten";
    std::string data;
    ASSERT_EQ(key.queryValue("threadingmodel", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "Both");
    std::vector<std::string> names;
    // The empty name is the default value set by setSubKeyValue above; the two writes to
    // ThreadingModel under different spellings left a single value.
    ASSERT_EQ(key.enumValues(&names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"", "ThreadingModel"})) << "first spelling kept";

    ASSERT_EQ(root().createSubKey("CLSID\\{abc}\\progid"), ERROR_SUCCESS) << "opens, does not duplicate";
    RegKey clsid;
    ASSERT_EQ(root().openSubKey("CLSID\\{ABC}", &clsid), ERROR_SUCCESS);
    ASSERT_EQ(clsid.enumSubKeys(&names), ERROR_SUCCESS);
    // The new subkey keeps the spelling it was created with, and CLSID\{abc} resolved to the {ABC}
    // key written first.
    EXPECT_EQ(names, (std::vector<std::string>{"InprocServer32", "progid"}));
}

TEST_F(Registry, DefaultValuesAndMissingEntries) {
    RegKey key;
    ASSERT_EQ(root().createSubKey("Prog.Id.1", &key), ERROR_SUCCESS);
    std::string data = "unchanged";
    EXPECT_EQ(key.queryValue("", &data), ERROR_FILE_NOT_FOUND) << "no default value set yet";
    EXPECT_EQ(root().querySubKeyValue("Prog.Id.1", &data), ERROR_SUCCESS) << "RegQueryValue answers \"\"";
    EXPECT_EQ(data, "");
    ASSERT_EQ(key.setValue("", "Type name"), ERROR_SUCCESS);
    EXPECT_EQ(root().querySubKeyValue("prog.id.1", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "Type name");

    // A missing key reports ERROR_FILE_NOT_FOUND from every operation, deletions included.
    EXPECT_EQ(root().openSubKey("No\\Such\\Key", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root().querySubKeyValue("No.Such.ProgId\\CLSID", &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root().deleteSubKeyTree("No.Such.Key"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root().deleteSubKey("No.Such.Key"), ERROR_FILE_NOT_FOUND);
    // The literal holds two backslashes in a row, leaving an empty segment between A and B; a
    // leading backslash is refused the same way.
    EXPECT_EQ(root().createSubKey("A\\\\B"), ERROR_BADKEY) << "empty key name inside a path";
    EXPECT_EQ(root().openSubKey("\\A", &key), ERROR_BADKEY);
    EXPECT_EQ(key.setValue("line\nbreak", "x"), ERROR_INVALID_PARAMETER) << "the .reg format cannot hold it";
    // A default-constructed RegKey holds no key, so it reports that it does not exist and rejects
    // writes as an invalid handle.
    EXPECT_EQ(RegKey().exists(), false);
    EXPECT_EQ(RegKey().setValue("", "x"), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, DeleteTreeAndDeleteKeyFollowWindows) {
    ASSERT_EQ(root().setSubKeyValue("TypeLib\\{L}\\1.0\\0\\win32", "/m.so"), ERROR_SUCCESS);
    ASSERT_EQ(root().setSubKeyValue("TypeLib\\{L}\\1.0\\FLAGS", "0"), ERROR_SUCCESS);
    ASSERT_EQ(root().setSubKeyValue("TypeLib\\{Other}", "kept"), ERROR_SUCCESS);

    RegKey version;
    // version is opened before the deletions so that its handle can be checked after its key is
    // gone.
    ASSERT_EQ(root().openSubKey("TypeLib\\{L}\\1.0", &version), ERROR_SUCCESS);
    EXPECT_EQ(root().deleteSubKey("TypeLib\\{L}"), ERROR_ACCESS_DENIED) << "RegDeleteKey refuses keys with subkeys";
    // Deleting FLAGS still leaves 1.0 with its 0\win32 subtree, so the tree deletion below has
    // nested keys to remove.
    EXPECT_EQ(version.deleteSubKey("FLAGS"), ERROR_SUCCESS);

    // The lowercase spelling reaches TypeLib\{L}, and only that library's tree is removed; {Other}
    // stays.
    EXPECT_EQ(root().deleteSubKeyTree("typelib\\{l}"), ERROR_SUCCESS);
    EXPECT_FALSE(version.exists());
    std::string data;
    EXPECT_EQ(version.queryValue("", &data), ERROR_KEY_DELETED) << "a handle on a deleted key";
    EXPECT_EQ(root().querySubKeyValue("TypeLib\\{Other}", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "kept");

    // An empty subkey clears the key itself but keeps it.
    RegKey other;
    ASSERT_EQ(root().openSubKey("TypeLib\\{Other}", &other), ERROR_SUCCESS);
    ASSERT_EQ(other.createSubKey("child"), ERROR_SUCCESS);
    EXPECT_EQ(other.deleteSubKeyTree(""), ERROR_SUCCESS);
    std::vector<std::string> names;
    EXPECT_EQ(other.enumSubKeys(&names), ERROR_SUCCESS);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(other.queryValue("", &data), ERROR_FILE_NOT_FOUND);
    std::string name;
    // Once {L} is gone, root holds only TypeLib, so index 0 names it and index 1 is past the end.
    EXPECT_EQ(root().enumSubKey(0, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "TypeLib");
    EXPECT_EQ(root().enumSubKey(1, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, WritesTheRegExportFormatWithEscapes) {
    // The default value contains quotes and Dir below ends in a backslash, so both escapes appear
    // in the file.
    ASSERT_EQ(root().setSubKeyValue("Pressmark.Test", "say \"hi\""), ERROR_SUCCESS);
    RegKey key;
    ASSERT_EQ(root().createSubKey("Pressmark.Test\\Paths", &key), ERROR_SUCCESS);
    ASSERT_EQ(key.setValue("Dir", "C:\\Temp\\"), ERROR_SUCCESS);
    // An empty default value is still written, as @="", which is not the same as having no default
    // value.
    ASSERT_EQ(key.setValue("", ""), ERROR_SUCCESS);
    // Hand-written: what regedit exports for these entries (every key its own
    // section, default value as @, backslash and quote escaped).
    EXPECT_EQ(readFile(file()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\Pressmark.Test]\n"
              "@=\"say \\\"hi\\\"\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\Pressmark.Test\\Paths]\n"
              "@=\"\"\n"
              "\"Dir\"=\"C:\\\\Temp\\\\\"\n");
}

TEST_F(Registry, ReadsAFileWrittenByHand) {
    // A UTF-8 byte order mark, CRLF line ends and ; comment lines are all accepted on reading.
    writeFile(file(),
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "\r\n"
              "; a comment\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\r\n"
              "@=\"/usr/lib/a \\\"b\\\".so\"\r\n"
              "\"ThreadingModel\"=\"Apartment\"\r\n");
    std::string data;
    ASSERT_EQ(root().querySubKeyValue("CLSID\\{1}\\InprocServer32", &data), ERROR_SUCCESS);
    // The escaped quotes inside the value are unescaped on reading.
    EXPECT_EQ(data, "/usr/lib/a \"b\".so");
    RegKey clsid;
    EXPECT_EQ(root().openSubKey("CLSID", &clsid), ERROR_SUCCESS) << "parent levels exist implicitly";
}

TEST_F(Registry, CorruptFileIsReportedAndNeverOverwritten) {
    const struct {
        const char* name;
        const char* text;
        const char* problem;
    } cases[] = {
        {"no header", "[HKEY_CLASSES_ROOT\\A]\n", "line 1: not a registry file"},
        {"other hive", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n", "line 2: only keys under"},
        {"dword value", "REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n\"n\"=dword:00000001\n", "line 3: only string values"},
        {"unterminated string", "REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n@=\"abc\n", "line 3: malformed string value"},
        {"value before key", "REGEDIT4\n@=\"x\"\n", "line 2: a value before the first key"},
    };
    // Each case must block both reads and writes with ERROR_BADDB and leave the bytes on disk
    // exactly as written; findRegistryFileProblem must then name the file and the faulty line.
    // REGEDIT4 passes as a header, since those cases fail only on a later line.
    for (const auto& c : cases) {
        writeFile(file(), c.text);
        EXPECT_EQ(root().setSubKeyValue("B", "x"), ERROR_BADDB) << c.name;
        std::string data;
        EXPECT_EQ(root().querySubKeyValue("A", &data), ERROR_BADDB) << c.name;
        EXPECT_EQ(readFile(file()), c.text) << c.name << ": the file was changed";
        const auto problem = findRegistryFileProblem(file());
        ASSERT_TRUE(problem.has_value()) << c.name;
        EXPECT_NE(problem->find(file().string()), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << c.name << ": " << *problem;
    }
}

// Two processes and two threads write 40 keys each into the same file at the same time.
TEST_F(Registry, ConcurrentWritersInProcessesAndThreadsLoseNothing) {
    constexpr int kWrites = 40;
    // Every writer uses its own subtree with numbered keys, so an update lost between a read and a
    // write shows up as fewer than 40 subkeys.
    const auto writeMany = [this](const std::string& who) {
        for (int i = 0; i < kWrites; ++i) {
            if (root().setSubKeyValue("Writers\\" + who + "\\" + std::to_string(i), "v") != ERROR_SUCCESS) return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    // The children are forked before any thread starts, so each child is a copy of a
    // single-threaded process.
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit skips exit handlers and static destructors, so the child reports only through its
        // exit status.
        if (pid == 0) _exit(writeMany("process" + std::to_string(p)) ? 0 : 1);
        children.push_back(pid);
    }
    bool threadOk[2] = {false, false};
    std::thread t0([&] { threadOk[0] = writeMany("thread0"); });
    std::thread t1([&] { threadOk[1] = writeMany("thread1"); });
    t0.join();
    t1.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(threadOk[0] && threadOk[1]);
    for (const char* who : {"process0", "process1", "thread0", "thread1"}) {
        RegKey key;
        ASSERT_EQ(root().openSubKey(std::string("Writers\\") + who, &key), ERROR_SUCCESS) << who;
        std::vector<std::string> names;
        ASSERT_EQ(key.enumSubKeys(&names), ERROR_SUCCESS);
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kWrites)) << who << " lost updates";
    }
    // After all four writers have finished, the file must still parse without a problem.
    EXPECT_FALSE(findRegistryFileProblem(file()).has_value());
}

TEST_F(Registry, FailedWriteLeavesTheOldFileIntact) {
    ASSERT_EQ(root().setSubKeyValue("Existing", "value"), ERROR_SUCCESS);
    const std::string before = readFile(file());

    // In a child limited to small files, a write that needs a larger file
    // fails part-way (EFBIG), as a full disk would.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // SIGXFSZ is ignored so that going past the limit makes the write fail instead of killing the
    // child; the limit exists only in the child, so the parent keeps writing normally.
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // 16 bytes above the current size is far less than the 4096-character value needs.
        const rlimit limit{static_cast<rlim_t>(before.size() + 16), static_cast<rlim_t>(before.size() + 16)};
        setrlimit(RLIMIT_FSIZE, &limit);
        const LSTATUS status = root().setSubKeyValue("Big", std::string(4096, 'x'));
        _exit(status == ERROR_CANTWRITE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write was not reported as failed";
    EXPECT_EQ(readFile(file()), before);
    // Only the registry and its lock file: no half-written copy.
    const std::string lock = file().filename().string() + ".lock";
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        EXPECT_TRUE(entry.path() == file() || entry.path().filename() == lock) << "left behind: " << entry.path();
}

// The user's file over the machine's, both private to the test:
// PRESSMARK_MACHINE_CLASSES_REG names the machine's, so classesRoot() merges.
class MergedRegistry : public pmtest::TempRegistry {
protected:
    void SetUp() override {
        TempRegistry::SetUp();
        // The machine file is named before any RegKey is opened, so classesRoot() in the tests
        // picks it up. It holds {1} with a ThreadingModel, {2} and Machine.ProgId, while the
        // user's file shadows {1}'s default under the spelling clsid and adds {3}.
        machineFile_ = dir() / "machine.reg";
        ::setenv("PRESSMARK_MACHINE_CLASSES_REG", machineFile_.c_str(), 1);
        // Written by hand, as an administrator's registration would leave them.
        writeFile(machineFile_,
                  "Windows Registry Editor Version 5.00\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n"
                  "@=\"/usr/lib/pressmark/machine.so\"\n"
                  "\"ThreadingModel\"=\"Apartment\"\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{2}\\InprocServer32]\n"
                  "@=\"/usr/lib/pressmark/second.so\"\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\Machine.ProgId]\n"
                  "@=\"machine's\"\n"
                  "\"Only\"=\"machine\"\n");
        writeFile(file(),
                  "Windows Registry Editor Version 5.00\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\clsid\\{1}\\InprocServer32]\n"
                  "@=\"/home/u/own.so\"\n"
                  "\n"
                  "[HKEY_CLASSES_ROOT\\clsid\\{3}]\n"
                  "@=\"user only\"\n");
        // The machine file's text is saved so that tests can check it was never rewritten.
        machineText_ = readFile(machineFile_);
    }
    const std::filesystem::path& machineFile() const { return machineFile_; }
    const std::string& machineText() const { return machineText_; }

private:
    std::filesystem::path machineFile_;
    std::string machineText_;
};

TEST_F(MergedRegistry, UserShadowsMachineAndMachineFillsTheGaps) {
    // merged.file() is the user's file, the one that writes go to.
    const RegKey merged = RegKey::classesRoot();
    EXPECT_EQ(merged.file(), file());
    EXPECT_EQ(merged.machineFile(), machineFile());
    const struct {
        const char* name;
        const char* key;
        const char* value;
        LSTATUS status;
        const char* data;
    } cases[] = {
        {"user's default shadows machine's", "CLSID\\{1}\\InprocServer32", "", ERROR_SUCCESS, "/home/u/own.so"},
        {"value only the machine's key has", "CLSID\\{1}\\InprocServer32", "ThreadingModel", ERROR_SUCCESS,
         "Apartment"},
        {"key only the machine has", "CLSID\\{2}\\InprocServer32", "", ERROR_SUCCESS, "/usr/lib/pressmark/second.so"},
        {"key only the user has", "CLSID\\{3}", "", ERROR_SUCCESS, "user only"},
        {"value in neither", "Machine.ProgId", "Missing", ERROR_FILE_NOT_FOUND, ""},
    };
    // Each case opens its key through the merged view, and a value missing from the user's key
    // falls through to the machine's.
    for (const auto& c : cases) {
        RegKey key;
        ASSERT_EQ(merged.openSubKey(c.key, &key), ERROR_SUCCESS) << c.name;
        std::string data;
        EXPECT_EQ(key.queryValue(c.value, &data), c.status) << c.name;
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(data, c.data) << c.name;
        }
    }
    std::string data;
    // Lookups ignore case across both files: machine.progid finds the machine's Machine.ProgId.
    EXPECT_EQ(merged.querySubKeyValue("machine.progid", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "machine's");
    RegKey key;
    EXPECT_EQ(merged.openSubKey("CLSID\\{4}", &key), ERROR_FILE_NOT_FOUND);

    std::vector<std::string> names;
    ASSERT_EQ(merged.enumSubKeys(&names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"clsid", "Machine.ProgId"})) << "union, the user's spelling";
    ASSERT_EQ(merged.openSubKey("CLSID", &key), ERROR_SUCCESS);
    ASSERT_EQ(key.enumSubKeys(&names), ERROR_SUCCESS);
    // CLSID matches the user's clsid and the machine's CLSID, and the subkeys of both appear once
    // each.
    EXPECT_EQ(names, (std::vector<std::string>{"{1}", "{2}", "{3}"}));
    ASSERT_EQ(merged.openSubKey("CLSID\\{1}\\InprocServer32", &key), ERROR_SUCCESS);
    ASSERT_EQ(key.enumValues(&names), ERROR_SUCCESS);
    // The user's default and the machine's ThreadingModel combine into one value list.
    EXPECT_EQ(names, (std::vector<std::string>{"", "ThreadingModel"}));

    // The user's file alone knows nothing of the machine's keys.
    EXPECT_EQ(root().openSubKey("CLSID\\{2}", &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(MergedRegistry, WritesAndDeletionsTouchOnlyTheUsersFile) {
    const RegKey merged = RegKey::classesRoot();
    RegKey machineOnly;
    ASSERT_EQ(merged.openSubKey("Machine.ProgId", &machineOnly), ERROR_SUCCESS);
    EXPECT_EQ(machineOnly.deleteValue("Only"), ERROR_FILE_NOT_FOUND) << "the machine's value is not the user's";
    // A key that exists only in the machine file leaves nothing to delete.
    EXPECT_EQ(merged.deleteSubKeyTree("CLSID\\{2}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(merged.deleteSubKey("Machine.ProgId"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(machineOnly.setValue("Only", "user"), ERROR_SUCCESS) << "writes below a machine-only key";
    ASSERT_EQ(machineOnly.createSubKey("CLSID"), ERROR_SUCCESS);

    std::string data;
    EXPECT_EQ(machineOnly.queryValue("Only", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "user");
    EXPECT_EQ(root().querySubKeyValue("Machine.ProgId\\CLSID", &data), ERROR_SUCCESS) << "created in the user's file";

    // Deleting the user's shadowing key uncovers the machine's again.
    ASSERT_EQ(merged.deleteSubKeyTree("CLSID\\{1}"), ERROR_SUCCESS);
    EXPECT_EQ(merged.querySubKeyValue("CLSID\\{1}\\InprocServer32", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "/usr/lib/pressmark/machine.so");
    // This succeeds now because the writes above created Machine.ProgId in the user's file; only
    // that copy is removed, and the machineOnly handle goes on reading the machine's.
    ASSERT_EQ(merged.deleteSubKeyTree("Machine.ProgId"), ERROR_SUCCESS);
    EXPECT_EQ(machineOnly.queryValue("Only", &data), ERROR_SUCCESS) << "the machine's key is still there";
    EXPECT_EQ(data, "machine");

    EXPECT_EQ(readFile(machineFile()), machineText()) << "the machine's file was changed";
}

TEST_F(MergedRegistry, CorruptMachineFileIsReportedNotSkipped) {
    // A value before the first key makes the machine file unreadable.
    writeFile(machineFile(), "REGEDIT4\n@=\"x\"\n");
    const std::string userText = readFile(file());
    std::string data;
    // The error is reported even for a key that the user's file alone could answer, and no write
    // goes through.
    EXPECT_EQ(RegKey::classesRoot().querySubKeyValue("CLSID\\{3}", &data), ERROR_BADDB);
    EXPECT_EQ(RegKey::classesRoot().setSubKeyValue("New", "x"), ERROR_BADDB);
    EXPECT_EQ(readFile(file()), userText);
    EXPECT_EQ(root().querySubKeyValue("CLSID\\{3}", &data), ERROR_SUCCESS) << "the user's file alone still works";
}

TEST_F(MergedRegistry, OneFileNamedTwiceIsUsedOnce) {
    // Locking the same file twice in one call would deadlock: a write here
    // must come back (and see the file's own keys once).
    ::setenv("PRESSMARK_MACHINE_CLASSES_REG", (dir() / "." / "classes.reg").c_str(), 1);
    const RegKey merged = RegKey::classesRoot();
    // The machine path names the user's file under another spelling, so classesRoot() drops it and
    // reports no machine file; when the same path is passed twice explicitly, the write still
    // returns.
    EXPECT_TRUE(merged.machineFile().empty());
    ASSERT_EQ(merged.setSubKeyValue("Written", "once"), ERROR_SUCCESS);
    ASSERT_EQ(RegKey::classesRoot(file(), file()).setSubKeyValue("Twice", "x"), ERROR_SUCCESS);
    RegKey clsid;
    std::vector<std::string> names;
    ASSERT_EQ(merged.openSubKey("CLSID", &clsid), ERROR_SUCCESS);
    ASSERT_EQ(clsid.enumSubKeys(&names), ERROR_SUCCESS);
    // Keys come from the user's file once each: {1} and {3}, with no duplicates.
    EXPECT_EQ(names, (std::vector<std::string>{"{1}", "{3}"}));
}

TEST(RegistryPath, EnvironmentChoosesTheFile) {
    ScopedEnv user("PRESSMARK_CLASSES_REG", "/tmp/elsewhere.reg");
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    // PRESSMARK_CLASSES_REG takes precedence over everything else.
    EXPECT_EQ(classesRegistryPath(), "/tmp/elsewhere.reg");
    user.set(std::nullopt);
    // Without it and without XDG_DATA_HOME, the file lives under HOME/.local/share/pressmark.
    EXPECT_EQ(classesRegistryPath(), "/home/someone/.local/share/pressmark/classes.reg");
    xdg.set("/tmp/xdg");
    // A set XDG_DATA_HOME takes the place of HOME/.local/share.
    EXPECT_EQ(classesRegistryPath(), "/tmp/xdg/pressmark/classes.reg");
}

// A program in the tree it was built in takes that tree's registry unless
// one is named; a program elsewhere, or a tree without a registry, changes
// nothing.
TEST(RegistryPath, BuildTreeProgramsUseTheirTreesRegistry) {
    // The directory holding the running program serves as its build tree.
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    const pressmark::testing::TempFolder otherTree("pm-other-tree");
    const std::filesystem::path& elsewhere = otherTree.path();
    std::ofstream(elsewhere / "classes.reg") << "Windows Registry Editor Version 5.00\n";
    const std::filesystem::path tree = program.parent_path();
    const bool hadRegistry = std::filesystem::exists(tree / "classes.reg");
    // A registry is created beside the program when none exists, and removed at the end, so the
    // first case has one to find.
    if (!hadRegistry) std::ofstream(tree / "classes.reg") << "Windows Registry Editor Version 5.00\n";
    struct Case {
        const char* name;
        std::optional<std::string> named;
        std::filesystem::path buildTree;
        std::optional<std::string> expected;
    } const cases[] = {
        {"in its tree", std::nullopt, tree, (tree / "classes.reg").string()},
        {"in its tree, named by the variable", "/tmp/named.reg", tree, "/tmp/named.reg"},
        {"another tree with a registry", std::nullopt, elsewhere, std::nullopt},
        {"a tree without a registry", std::nullopt, program.parent_path().parent_path() / "no-such-tree", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv user("PRESSMARK_CLASSES_REG", c.named);
        // The cases show that useBuildTreeRegistry sets PRESSMARK_CLASSES_REG only when the
        // variable is unset, the given tree is the program's directory and a classes.reg exists
        // there; the other three cases leave the variable as it was.
        useBuildTreeRegistry(c.buildTree);
        const char* now = std::getenv("PRESSMARK_CLASSES_REG");
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.expected) << c.name;
    }
    if (!hadRegistry) std::filesystem::remove(tree / "classes.reg");
}

TEST(RegistryPath, MachineFileIsMergedUnlessATestNamesItsOwnRegistry) {
    const struct {
        const char* name;
        const char* user;     // PRESSMARK_CLASSES_REG, null = unset
        const char* machine;  // PRESSMARK_MACHINE_CLASSES_REG, null = unset
        const char* machinePath;
        const char* merged;
    } cases[] = {
        {"installed program", nullptr, nullptr, "/var/lib/pressmark/classes.reg", "/var/lib/pressmark/classes.reg"},
        {"test names its registry", "/tmp/t.reg", nullptr, "/var/lib/pressmark/classes.reg", ""},
        {"test names both", "/tmp/t.reg", "/tmp/m.reg", "/tmp/m.reg", "/tmp/m.reg"},
        {"machine file moved", nullptr, "/srv/m.reg", "/srv/m.reg", "/srv/m.reg"},
        {"empty counts as unset", "", "", "/var/lib/pressmark/classes.reg", "/var/lib/pressmark/classes.reg"},
    };
    // Both variables start unset and are changed for each case.
    ScopedEnv user("PRESSMARK_CLASSES_REG", std::nullopt), machine("PRESSMARK_MACHINE_CLASSES_REG", std::nullopt);
    const auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    for (const auto& c : cases) {
        user.set(value(c.user));
        machine.set(value(c.machine));
        // With no machine variable, the machine file defaults to /var/lib/pressmark/classes.reg. A
        // test that names only its own registry gets no merged machine file, so it sees no
        // installed registrations. Empty values count as unset.
        EXPECT_EQ(machineClassesRegistryPath(), c.machinePath) << c.name;
        EXPECT_EQ(mergedMachineRegistryPath(), c.merged) << c.name;
        // classesRoot() uses exactly the merged path, or no machine file when that path is empty.
        EXPECT_EQ(RegKey::classesRoot().machineFile(), c.merged) << c.name;
    }
}

}  // namespace
