# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS). With SOURCE_DATE_EPOCH
# set, each .tar.gz and .zip is written anew so that the same source gives the same bytes
# wherever and whenever it is packed: members sorted by name, times clamped to the source's and a
# zip's in UTC, owners root, and no time or name in the gzip header. cpack stamps the members with
# SOURCE_DATE_EPOCH, but takes them in the order the file system lists them, and writes a zip's
# times in the packer's time zone.

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()
if(NOT CPACK_PADPROBE_PYTHON)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is set: the packages are written anew by Python 3, "
                      "which the configure run did not find")
endif()

set(PADPROBE_REPACK [==[
import gzip, io, os, struct, sys, tarfile, time, zipfile

epoch = int(os.environ["SOURCE_DATE_EPOCH"])

def zip_time(info):
    # The UTC time of the extended-timestamp field, else the DOS time, which is local.
    extra = info.extra
    while len(extra) >= 4:
        kind, size = struct.unpack("<HH", extra[:4])
        if kind == 0x5455 and size >= 5 and extra[4] & 1:
            return struct.unpack("<i", extra[5:9])[0]
        extra = extra[4 + size:]
    return int(time.mktime(info.date_time + (0, 0, -1)))

for path in sys.argv[1:]:
    if path.endswith(".tar.gz"):
        out = io.BytesIO()
        with tarfile.open(path) as old, \
             gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as packed, \
             tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as new:
            for member in sorted(old.getmembers(), key=lambda m: m.name):
                member.mtime = min(int(member.mtime), epoch)
                member.uid = member.gid = 0
                member.uname = member.gname = "root"
                member.pax_headers = {}
                new.addfile(member, old.extractfile(member) if member.isfile() else None)
    elif path.endswith(".zip"):
        out = io.BytesIO()
        with zipfile.ZipFile(path) as old, zipfile.ZipFile(out, "w") as new:
            for info in sorted(old.infolist(), key=lambda i: i.filename):
                stamp = time.gmtime(min(zip_time(info), epoch))
                member = zipfile.ZipInfo(info.filename, date_time=stamp[:6])
                member.create_system = 3
                member.external_attr = info.external_attr
                member.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
                new.writestr(member, old.read(info), compresslevel=9)
    else:
        continue
    with open(path, "wb") as file:
        file.write(out.getvalue())
]==])

foreach(Package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_PADPROBE_PYTHON}" -c "${PADPROBE_REPACK}" "${Package}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
