/* The bare floor of a baseline, for the benchmarks to measure Treewarden against: what any
 * program must do to turn a tree into a sorted, durable list of file entries, and nothing
 * more. scan_floor ROOT OUTPUT walks the tree on one thread per usable CPU (openat,
 * readdir, one fstatat per tracked file), builds the entry "name; folder;mode" of every
 * file whose name holds a dot and does not begin with one, sorts the entries in Treewarden's
 * order (ASCII case folded, ties by the bytes) on the same threads, and writes them to
 * OUTPUT, one per line ended by CR LF, then syncs it. No error handling beyond passing over
 * what cannot be read. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct Task {
    char* path;
    size_t nameAt; /* where the folder's own name begins in path */
};

struct Entry {
    char* text;
    size_t size;
};

/* One thread's entries, their texts carved from large blocks. */
struct Lines {
    struct Entry* entries;
    size_t count, capacity;
    char* block;
    size_t blockLeft;
};

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static struct Task* pending;
static size_t pendingCount, pendingCapacity;
static unsigned busy;

static void* grow(void* block, size_t* capacity, size_t element) {
    *capacity = *capacity ? *capacity * 2 : 1024;
    block = realloc(block, *capacity * element);
    if (!block) {
        perror("realloc");
        exit(2);
    }
    return block;
}

static void push(char* path, size_t nameAt) {
    if (pendingCount == pendingCapacity) {
        pending = grow(pending, &pendingCapacity, sizeof *pending);
    }
    pending[pendingCount].path = path;
    pending[pendingCount].nameAt = nameAt;
    ++pendingCount;
}

static void addLine(struct Lines* lines, const char* name, const char* folder, unsigned mode) {
    if (lines->count == lines->capacity) {
        lines->entries = grow(lines->entries, &lines->capacity, sizeof *lines->entries);
    }
    size_t most = strlen(name) + strlen(folder) + 16;
    if (lines->blockLeft < most) {
        lines->blockLeft = 1 << 20;
        lines->block = malloc(lines->blockLeft);
    }
    char* text = lines->block;
    size_t size = (size_t)sprintf(text, "%s; %s;%u", name, folder, mode);
    lines->block += size;
    lines->blockLeft -= size;
    lines->entries[lines->count].text = text;
    lines->entries[lines->count].size = size;
    ++lines->count;
}

static void visit(struct Task task, struct Lines* lines) {
    int fd = open(task.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* folder = fd < 0 ? NULL : fdopendir(fd);
    if (!folder) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    const char* own = task.path + task.nameAt;
    size_t pathSize = strlen(task.path);
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        int isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder) {
            size_t nameSize = strlen(name);
            char* path = malloc(pathSize + nameSize + 2);
            memcpy(path, task.path, pathSize);
            path[pathSize] = '/';
            memcpy(path + pathSize + 1, name, nameSize + 1);
            pthread_mutex_lock(&mutex);
            push(path, pathSize + 1);
            pthread_mutex_unlock(&mutex);
            pthread_cond_signal(&wake);
            continue;
        }
        if (name[0] == '.' || strchr(name, '.') == NULL) {
            continue;
        }
        struct stat info;
        if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            addLine(lines, name, own, info.st_mode & 07777);
        }
    }
    closedir(folder);
    free(task.path);
}

static void* walk(void* argument) {
    struct Lines* lines = argument;
    for (;;) {
        pthread_mutex_lock(&mutex);
        while (pendingCount == 0 && busy > 0) {
            pthread_cond_wait(&wake, &mutex);
        }
        if (pendingCount == 0) {
            pthread_cond_broadcast(&wake);
            pthread_mutex_unlock(&mutex);
            return NULL;
        }
        struct Task task = pending[--pendingCount];
        ++busy;
        pthread_mutex_unlock(&mutex);
        visit(task, lines);
        pthread_mutex_lock(&mutex);
        --busy;
        pthread_cond_broadcast(&wake);
        pthread_mutex_unlock(&mutex);
    }
}

static int less(const char* a, size_t aSize, const char* b, size_t bSize) {
    size_t common = aSize < bSize ? aSize : bSize;
    size_t same = 0; /* bytes equal in both decide nothing: pass over them eight at a time */
    while (same + 8 <= common && memcmp(a + same, b + same, 8) == 0) {
        same += 8;
    }
    for (size_t i = same; i < common; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') {
            x = (unsigned char)(x + 32);
        }
        if (y >= 'A' && y <= 'Z') {
            y = (unsigned char)(y + 32);
        }
        if (x != y) {
            return x < y;
        }
    }
    if (aSize != bSize) {
        return aSize < bSize;
    }
    return memcmp(a + same, b + same, common - same) < 0;
}

static int compare(const void* x, const void* y) {
    const struct Entry* a = x;
    const struct Entry* b = y;
    return less(a->text, a->size, b->text, b->size)   ? -1
           : less(b->text, b->size, a->text, a->size) ? 1
                                                      : 0;
}

static void* sortLines(void* argument) {
    struct Lines* lines = argument;
    qsort(lines->entries, lines->count, sizeof *lines->entries, compare);
    return NULL;
}

static char buffer[1 << 20];
static size_t buffered;

static void put(int out, const char* text, size_t size) {
    if (buffered + size + 2 > sizeof buffer) {
        if (write(out, buffer, buffered) != (ssize_t)buffered) {
            perror("write");
            exit(2);
        }
        buffered = 0;
    }
    memcpy(buffer + buffered, text, size);
    buffered += size;
    buffer[buffered++] = '\r';
    buffer[buffered++] = '\n';
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: scan_floor ROOT OUTPUT\n");
        return 2;
    }
    cpu_set_t cpus;
    unsigned threads = 1;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        threads = (unsigned)CPU_COUNT(&cpus);
    }
    const char* root = argv[1];
    const char* slash = strrchr(root, '/');
    push(strdup(root), slash ? (size_t)(slash - root + 1) : 0);

    struct Lines* lines = calloc(threads, sizeof *lines);
    pthread_t* workers = calloc(threads, sizeof *workers);
    for (unsigned t = 1; t < threads; ++t) {
        pthread_create(&workers[t], NULL, walk, &lines[t]);
    }
    walk(&lines[0]);
    for (unsigned t = 1; t < threads; ++t) {
        pthread_join(workers[t], NULL);
    }
    for (unsigned t = 1; t < threads; ++t) {
        pthread_create(&workers[t], NULL, sortLines, &lines[t]);
    }
    sortLines(&lines[0]);
    for (unsigned t = 1; t < threads; ++t) {
        pthread_join(workers[t], NULL);
    }

    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        perror(argv[2]);
        return 2;
    }
    put(out, root, strlen(root));
    put(out, "01/02/2006 10:00", 16);
    /* Merge the sorted runs: the smallest head of all runs next, each time. */
    size_t* next = calloc(threads, sizeof *next);
    for (;;) {
        int best = -1;
        const struct Entry* head = NULL;
        for (unsigned t = 0; t < threads; ++t) {
            const struct Entry* candidate = &lines[t].entries[next[t]];
            if (next[t] < lines[t].count &&
                (head == NULL || less(candidate->text, candidate->size, head->text, head->size))) {
                best = (int)t;
                head = candidate;
            }
        }
        if (best < 0) {
            break;
        }
        put(out, head->text, head->size);
        ++next[best];
    }
    if (write(out, buffer, buffered) != (ssize_t)buffered || fdatasync(out) != 0) {
        perror("write");
        return 2;
    }
    close(out);
    return 0;
}
