// SPDX-License-Identifier: MIT
// -o (line/output_file.h), through the built graster: a file replaced only
// by a whole stream, what real files and devices keep, a folder that takes
// no new file explained, and the table of every kind of path -o may name.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "background_run.h"

namespace {

// The names in `folder`, sorted, "." and ".." among them.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(output_file, a_file_is_replaced_only_by_a_whole_stream) {
    const std::string pbm = "P1 8 4\n10000001\n01111110\n11111111\n00000000\n";
    const std::string earlier = "an earlier stream\n";
    const std::string target = temp_file("replaced.stream", earlier);
    const std::string folder = target.substr(0, target.rfind('/'));
    const auto folder_entries = [&folder] { return names_in(folder); };
    const std::vector<std::string> entries = folder_entries();
    const auto content = [&target] {
        std::ifstream in(target, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    // The rows end early: the stream is finished properly, but it is not
    // the picture, so the earlier file stays.
    const run_result failed = run_graster({"-o", target}, pbm.substr(0, pbm.size() - 12));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "graster: standard input: picture ends in row 3 of 4\n");
    EXPECT_EQ(content(), earlier);
    EXPECT_EQ(folder_entries(), entries);

    const run_result done = run_graster({"--output", target}, pbm);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(content(), run_graster({}, pbm).out);
    EXPECT_EQ(folder_entries(), entries);
    // The mode of any new file: 0666 under the umask.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    stat(target.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    std::remove(target.c_str());

    // Stopped while the picture comes slowly through a pipe: the earlier
    // file stays, and nothing else is left. Half the rows are sent, more
    // than the reader takes at a time, so graster is among the rows when
    // the signal comes.
    {
        std::ofstream(target, std::ios::binary) << earlier;
        std::array<int, 2> input{};
        ASSERT_EQ(pipe(input.data()), 0);
        fcntl(input[1], F_SETFD, FD_CLOEXEC); // graster must see the end of its input
        output_files files;
        started_run run({"-o", target}, files.null_fd, files.err_fd, input[0]);
        const std::string rows = std::string("P4\n1056 2000\n") + std::string(132 * 1000, '\x5A');
        EXPECT_EQ(write(input[1], rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
        // graster has taken every row sent and waits for more.
        EXPECT_TRUE(wait_until(
            [&] {
                int unread = -1;
                return ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0 && process_asleep(run.pid);
            },
            RUN_LIMIT));
        close(input[0]);
        kill(run.pid, SIGINT);
        close(input[1]);
        EXPECT_EQ(run.finish(), 130);
        int row = -1;
        EXPECT_EQ(std::sscanf(files.err().c_str(), "graster: interrupted after row %d of 2000\n", &row), 1)
            << files.err();
        EXPECT_EQ(line_count(files.err()), 1);
        EXPECT_GT(row, 0);
        EXPECT_LE(row, 1000);
        EXPECT_EQ(content(), earlier);
    }
    EXPECT_EQ(folder_entries(), entries);
    std::remove(target.c_str());

    // A name that does not exist yet, and a device, written directly.
    EXPECT_EQ(run_graster({"-o", target}, pbm).status, 0);
    EXPECT_EQ(content(), run_graster({}, pbm).out);
    std::remove(target.c_str());
    EXPECT_EQ(run_graster({"-o", "/dev/null"}, pbm).status, 0);
    const run_result no_folder = run_graster({"-o", folder + "/nosuch/x.stream"}, pbm);
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err, "graster: " + folder + "/nosuch/x.stream: No such file or directory\n");
}

// -o on files as they are: the mode of the file replaced, a symbolic link
// followed, a FIFO waited for until its reader comes.
TEST(output_file, real_files_keep_what_they_are) {
    const std::string pbm = "P1 8 2\n11110000\n00001111\n";
    const std::string expected = run_graster({}, pbm).out;
    const std::string folder = temp_folder();

    const std::string private_file = temp_file("private.stream", "old");
    ASSERT_EQ(chmod(private_file.c_str(), 0600), 0);
    EXPECT_EQ(run_graster({"-o", private_file}, pbm).status, 0);
    struct stat status {};
    ASSERT_EQ(stat(private_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(to_hex(read_whole_file(private_file)), to_hex(expected));

    const std::string target = temp_file("target.stream", "old");
    const std::string link = folder + "/link.stream";
    ASSERT_EQ(symlink("target.stream", link.c_str()), 0);
    EXPECT_EQ(run_graster({"-o", link}, pbm).status, 0);
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(to_hex(read_whole_file(target)), to_hex(expected));

    const std::string fifo = folder + "/late-reader";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string picture_path = temp_file("fifo.pbm", pbm);
    output_files files;
    started_run run({"-o", fifo, picture_path}, files.null_fd, files.err_fd);
    EXPECT_TRUE(waits(run));
    EXPECT_TRUE(run.running()) << files.err();
    const int reader = open(fifo.c_str(), O_RDONLY);
    std::string got;
    std::array<char, 4096> chunk;
    ssize_t n = 0;
    while ((n = read(reader, chunk.data(), chunk.size())) > 0) {
        got.append(chunk.data(), static_cast<std::size_t>(n));
    }
    close(reader);
    EXPECT_EQ(run.finish(), 0) << files.err();
    EXPECT_EQ(to_hex(got), to_hex(expected));

    // Stopped while no reader comes: at once, nothing left behind.
    output_files stopped_files;
    started_run stopped({"-o", fifo, picture_path}, stopped_files.null_fd, stopped_files.err_fd);
    EXPECT_TRUE(waits(stopped));
    kill(stopped.pid, SIGINT);
    int stopped_status = 0;
    EXPECT_LT(seconds_to_end(&stopped, &stopped_status), STOP_SECONDS);
    EXPECT_EQ(stopped_status, 130);
    EXPECT_EQ(stopped_files.err(), "graster: interrupted while waiting for the output to open; nothing sent\n");
    for (const std::string& path : {private_file, target, link, fifo, picture_path}) {
        std::remove(path.c_str());
    }
}

// A file the user may write, in a folder where they may not make the new
// file: one line that says so and how to write it in place; nothing changed.
TEST(output_file, a_folder_that_takes_no_new_file_is_explained) {
    const std::string folder = temp_folder() + "/locked-folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string target = folder + "/kept.stream";
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    run_setup setup;
    setup.input = "P1 1 1 1\n";
    setup.unprivileged = true;
    const run_result run = run_graster({"-o", target}, setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "graster: " + target +
                           ": cannot make the new file beside it (Permission denied); to write over "
                           "the file in place, use > " +
                           target + " instead of -o\n");
    EXPECT_EQ(read_whole_file(target), "old");
    chmod(folder.c_str(), 0755);
    std::remove(target.c_str());
    rmdir(folder.c_str());
}

// What -o answers for each kind of path, in one table: a device that is not
// there (no file is made under /dev, through a link neither), the
// process's own descriptors named as files, the picture itself however it
// is named, a folder that refuses the new file with the system's reason,
// and character devices that are no terminal, written as files are.
TEST(output_file, each_kind_of_path_has_its_answer) {
    const std::string pbm = "P1 8 2\n11110000\n00001111\n";
    const std::string stream = run_graster({}, pbm).out;
    const std::string folder = temp_folder() + "/outputs";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string self = folder + "/self.pbm";
    std::ofstream(self, std::ios::binary) << pbm;
    const std::string hard_link = folder + "/second-name.pbm";
    ASSERT_EQ(link(self.c_str(), hard_link.c_str()), 0);
    const std::string symbolic_link = folder + "/symbolic.pbm";
    ASSERT_EQ(symlink("self.pbm", symbolic_link.c_str()), 0);
    const std::string missing_device = "/dev/graster-test-no-such-device";
    const std::string unplugged = "/dev/graster-test-unplugged";
    const std::string adapter_link = folder + "/adapter";
    ASSERT_EQ(symlink(unplugged.c_str(), adapter_link.c_str()), 0);
    const std::string locked = folder + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

    const auto taken_from = [&pbm](stdout_to out, bool unprivileged = false) {
        run_setup setup;
        setup.input = pbm;
        setup.out = out;
        setup.reader_bytes = 1 << 20;
        setup.unprivileged = unprivileged;
        return setup;
    };
    const std::string self_refused = ": is the picture being converted; -o must name another file\n";
    struct output_case {
        const char* what;
        std::vector<std::string> args;
        run_setup setup;
        int status;
        std::string err;
        std::string out;
    };
    const std::vector<output_case> cases = {
        {"a device that is not there", {"-o", missing_device}, taken_from(stdout_to::file), 1,
         "graster: " + missing_device + ": no such device\n", ""},
        {"a link to a device that is not there", {"-o", adapter_link}, taken_from(stdout_to::file), 1,
         "graster: " + adapter_link + ": no such device (the link leads to " + unplugged + ")\n", ""},
        {"/dev/stdout on a file", {"-o", "/dev/stdout"}, taken_from(stdout_to::file), 0, "", stream},
        {"/dev/stdout on a pipe", {"-o", "/dev/stdout"}, taken_from(stdout_to::stopping_reader), 0, "", stream},
        {"/dev/fd/1", {"-o", "/dev/fd/1"}, taken_from(stdout_to::file), 0, "", stream},
        {"the picture by its own name", {"-o", self, self}, taken_from(stdout_to::file), 1,
         "graster: " + self + self_refused, ""},
        {"the picture by a second name", {"-o", hard_link, self}, taken_from(stdout_to::file), 1,
         "graster: " + hard_link + self_refused, ""},
        {"the picture through a link", {"-o", symbolic_link, self}, taken_from(stdout_to::file), 1,
         "graster: " + symbolic_link + self_refused, ""},
        {"standard input's own file", {"-o", "/dev/stdin"}, taken_from(stdout_to::file), 1,
         "graster: /dev/stdin" + self_refused, ""},
        {"a folder without write permission, as a plain user", {"-o", locked + "/new.stream"},
         taken_from(stdout_to::file, true), 1, "graster: " + locked + "/new.stream: Permission denied\n", ""},
        {"a character device that is no terminal", {"-o", "/dev/null", "--speed=1200"}, taken_from(stdout_to::file),
         0, "", ""},
        {"a character device that is no terminal and full", {"-o", "/dev/full", "--speed=1200"},
         taken_from(stdout_to::file), 1, "graster: /dev/full: write error: No space left on device\n", ""},
    };
    for (const output_case& c : cases) {
        const run_result run = run_graster(c.args, c.setup);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(to_hex(run.out), to_hex(c.out)) << c.what;
    }

    // Nothing was made under /dev, the picture is whole, and the folder
    // holds what the test put there and no new file.
    struct stat status {};
    EXPECT_NE(lstat(missing_device.c_str(), &status), 0);
    EXPECT_NE(lstat(unplugged.c_str(), &status), 0);
    EXPECT_EQ(read_whole_file(self), pbm);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{".", "..", "adapter", "locked", "second-name.pbm", "self.pbm",
                                               "symbolic.pbm"}));
    rmdir(locked.c_str());
}
