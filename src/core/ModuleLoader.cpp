/*
 * Finds a module file, checks it and loads it, returning the address of a named entry symbol.
 * Candidate paths come from a directory set by setModuleDirectory or, without one, from the
 * running program's folder; loadModuleEntry then tries them in order, passing each file it can
 * open through refusal before dlopen. The directory is shared state behind one mutex and is read
 * when candidates are built, so it must be set before that. Every rejected file is logged with its
 * reason and the search moves on to the next path.
 */
#include "core/ModuleLoader.h"

#include "ModuleBuild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static is built on first use, so this also works when called during another
// file's static initialisation.
QMutex& directoryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hands out a reference to shared state: hold directoryMutex for as long as the reference is used.
// No value means the program's own folder decides.
std::optional<QString>& namedDirectory()
{
    static std::optional<QString> directory;
    return directory;
}

// The running program's folder, symbolic links resolved.
QString programDirectory()
{
    char target[4096];
    // readlink writes no terminating NUL, so the returned length alone marks the end of the path.
    // On failure the empty result leaves the caller without candidates.
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0)
        return {};
    return QFileInfo(QFile::decodeName(QByteArray(target, qsizetype(length)))).absolutePath();
}

// The machine this program was built for; 0 where the table does not know it.
constexpr int nativeMachine()
{
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__arm__)
    return EM_ARM;
#elif defined(__riscv)
    // One machine number serves both 32-bit and 64-bit RISC-V; the class check in refusal tells
    // them apart.
    return EM_RISCV;
#else
    return 0;
#endif
}

constexpr unsigned char nativeByteOrder()
{
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
}

constexpr unsigned char nativeClass()
{
    return sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
}

// The section every module of this build carries its stamp in (ModuleDebugLog.cpp).
constexpr char stampSection[] = ".quillorbit.abi";

// Whether [offset, offset + length) lies within a file of `size` bytes.
bool within(quint64 offset, quint64 length, quint64 size)
{
    // Written as a subtraction because offset + length could wrap around. With size 100, offset 90
    // and length 20, the test is 20 <= 10 and fails; the first comparison keeps size - offset from
    // wrapping.
    return offset <= size && length <= size - offset;
}

bool readAt(int fd, void* buffer, size_t length, quint64 offset)
{
    // pread may return fewer bytes than asked, so the loop advances until all have arrived. An
    // interrupted call is repeated, while end of file before the full length counts as failure. A
    // length of zero succeeds without reading.
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        length -= size_t(got);
        offset += quint64(got);
    }
    return true;
}

// Why the file open at `fd` is no module to map, or nothing. Everything the
// dynamic loader would touch is checked against the file's real size: a cut
// file maps, and then faults (SIGBUS) on its first missing page.
std::optional<QString> refusal(int fd, const QString& path)
{
    // Inspects the open descriptor, so these values and the reads below concern the same file even
    // if the path changes meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("cannot inspect the file");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    // Code runs from it: only root or the user may have put it there.
    const auto ownedSafely = [](const struct stat& s) {
        return (s.st_uid == 0 || s.st_uid == ::geteuid()) && (s.st_mode & S_IWOTH) == 0;
    };
    if (!ownedSafely(info))
        return QStringLiteral("the file is another user's or writable by anyone");
    // The folder is held to the same rule, since write access to a folder is enough to replace a
    // file in it.
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0 || !ownedSafely(folder))
        return QStringLiteral("its folder is another user's or writable by anyone");

    const quint64 size = quint64(info.st_size);
    ElfW(Ehdr) header {};
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0))
        return QStringLiteral("shorter than an ELF header");
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return QStringLiteral("not an ELF file");
    // Class and byte order are tested before any multi-byte field is used, because the header was
    // read straight into this machine's own structure.
    if (header.e_ident[EI_CLASS] != nativeClass() || header.e_ident[EI_DATA] != nativeByteOrder()
        || header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN
        || (nativeMachine() != 0 && header.e_machine != nativeMachine()))
        return QStringLiteral("not a shared object for this machine");

    // The entry size must match exactly, as the table is read directly into an array of that
    // structure. The range check comes before the vector is filled.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0
        || !within(header.e_phoff, quint64(header.e_phnum) * sizeof(ElfW(Phdr)), size))
        return QStringLiteral("its program headers lie outside the file (cut short?)");
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
        return QStringLiteral("cannot read its program headers");
    for (const ElfW(Phdr)& segment : segments) {
        if (!within(segment.p_offset, segment.p_filesz, size))
            return QStringLiteral("a segment lies outside the file (cut short?)");
        // More memory than file is normal, the rest being zero-filled data; the reverse is
        // malformed.
        if (segment.p_type == PT_LOAD && segment.p_memsz < segment.p_filesz)
            return QStringLiteral("a segment is larger in the file than in memory");
    }

    // The build stamp is found by section name, so a file without section headers is refused too.
    // Checking e_shstrndx here keeps the lookup of the name table below within the vector.
    if (header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum
        || !within(header.e_shoff, quint64(header.e_shnum) * sizeof(ElfW(Shdr)), size))
        return QStringLiteral("its section headers lie outside the file (cut short?)");
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff))
        return QStringLiteral("cannot read its section headers");
    for (const ElfW(Shdr)& section : sections) {
        // SHT_NOBITS sections such as .bss occupy no bytes in the file, so their size says nothing
        // about its length.
        if (section.sh_type != SHT_NOBITS && !within(section.sh_offset, section.sh_size, size))
            return QStringLiteral("a section lies outside the file (cut short?)");
    }
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    constexpr size_t nameLength = sizeof stampSection; // with its NUL
    const QByteArray expected(QUILLORBIT_MODULE_ABI);
    for (const ElfW(Shdr)& section : sections) {
        // Skips names starting too near the end of the table to hold the wanted one. The name
        // needs 16 bytes, 15 characters and the NUL; including the NUL in the comparison rules out
        // longer names with the same beginning.
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < nameLength)
            continue;
        char name[nameLength];
        if (!readAt(fd, name, nameLength, names.sh_offset + section.sh_name))
            return QStringLiteral("cannot read its section names");
        if (std::memcmp(name, stampSection, nameLength) != 0)
            continue;
        // Reads at most the expected length plus one, so an oversized section cannot force a large
        // allocation.
        QByteArray stamp(qsizetype(std::min<quint64>(section.sh_size, quint64(expected.size()) + 1)), '\0');
        if (!readAt(fd, stamp.data(), size_t(stamp.size()), section.sh_offset))
            return QStringLiteral("cannot read its build stamp");
        // The section must hold exactly the expected text and one NUL. The size test stands first,
        // so back() is not reached on an empty stamp.
        if (section.sh_size != quint64(expected.size()) + 1 || !stamp.startsWith(expected) || stamp.back() != '\0')
            return QStringLiteral("made by another build (stamp ") + QString::fromLatin1(stamp.left(64).constData())
                + QStringLiteral(")");
        // The first section of that name decides; later ones are not looked at.
        return std::nullopt;
    }
    return QStringLiteral("carries no build stamp (made by another build)");
}

} // namespace

void setModuleDirectory(const QString& directory)
{
    QMutexLocker lock(&directoryMutex());
    // An empty directory returns the lookup to the program's folder.
    namedDirectory() = directory.isEmpty() ? std::nullopt : std::optional<QString>(directory);
}

namespace {

// Beside the program, then in `installDirectory` relative to it.
QStringList candidatesBesideProgram(const QString& fileName, const QString& installDirectory)
{
    {
        // The inner block releases the lock before the program folder is looked up. A named
        // directory replaces both default places, so there is no fallback to them.
        QMutexLocker lock(&directoryMutex());
        if (const auto& named = namedDirectory())
            return {QDir(*named).filePath(fileName)};
    }
    const QString directory = programDirectory();
    if (directory.isEmpty())
        return {}; // never the working folder
    const QDir program(directory);
    // cleanPath folds the relative part: from /opt/app/bin, an install directory of ../lib gives
    // /opt/app/lib/ and the file name.
    return {program.filePath(fileName), QDir::cleanPath(program.filePath(installDirectory + QLatin1Char('/') + fileName))};
}

} // namespace

QStringList moduleCandidates(const QString& fileName)
{
    return candidatesBesideProgram(fileName, QStringLiteral(QUILLORBIT_MODULE_INSTALL_DIR));
}

QStringList dataFileCandidates(const QString& fileName)
{
    return candidatesBesideProgram(fileName, QStringLiteral(QUILLORBIT_DATA_INSTALL_DIR));
}

void* loadModuleEntry(const QStringList& paths, const char* entry, const QString& category, const QString& moduleName,
                      ModuleLogFunction log)
{
    // Records whether some candidate could be opened, which separates "not loaded" from "not
    // found" in the final log line.
    bool seen = false;
    for (const QString& path : paths) {
        const QByteArray encoded = QFile::encodeName(path);
        const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        seen = true;
        const std::optional<QString> refused = refusal(fd, path);
        ::close(fd);
        if (refused) {
            log(category, moduleName + QStringLiteral(" refused path=") + path + QStringLiteral(" reason=") + *refused);
            continue;
        }
        // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
        // later call. RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded
        // afterwards.
        void* handle = dlopen(encoded.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            log(category, moduleName + QStringLiteral(" failed to load error=") + QString::fromLocal8Bit(dlerror()));
            continue;
        }
        // The handle stays open on success, because closing it could unmap the code the returned
        // address points into.
        if (void* symbol = dlsym(handle, entry))
            return symbol;
        log(category, moduleName + QStringLiteral(" has no entry path=") + path);
    }
    log(category, moduleName + (seen ? QStringLiteral(" not loaded") : QStringLiteral(" not found")));
    return nullptr;
}

bool moduleFileExists(const QStringList& paths)
{
    // Tests presence only: a file found here may still be refused or fail to load in
    // loadModuleEntry.
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile())
            return true;
    }
    return false;
}
