korvel_bench(artnet korvel_dmx)
