find_package(pugixml REQUIRED)
korvel_bench(xml korvel_foundation pugixml::pugixml)
