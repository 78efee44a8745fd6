find_package(ZLIB REQUIRED)
korvel_bench(crc32 korvel_foundation ZLIB::ZLIB)
