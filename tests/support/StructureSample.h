// A small structure file as extraction lays it out, line by line: one
// reflexive, one dependency and one lone identifier.
#pragma once

namespace fixtures {

// The lines of a structure file whose tag has a reflexive at 0x8 pointing to 0x10 with one chunk,
// a dependency at 0x1C and a lone identifier at 0x24. They are listed in ascending location, as
// structureFile sorts them, with upper-case hex and no leading zeros. Class codes are written
// byte-reversed, with FFFFFFFF where a parent is absent, as fullClass writes them. The lines carry
// no terminator, while structureFile ends each one with a carriage return, so a test that compares
// the two must add it.
inline constexpr const char* kStructureSampleLines[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
                                                        "<!-- Tarnwick: Metadata Structure File -->",
                                                        "<Results>",
                                                        "\t<Map>Test</Map>",
                                                        "\t<Tag>pamsFFFFFFFF</Tag>",
                                                        "\t<Filename>a\\b</Filename>",
                                                        "\t<Reflexive>",
                                                        "\t\t<Location>0x8</Location>",
                                                        "\t\t<Translation>0x10</Translation>",
                                                        "\t\t<ChunkCount>1</ChunkCount>",
                                                        "\t</Reflexive>",
                                                        "\t<Dependency>",
                                                        "\t\t<Location>0x1C</Location>",
                                                        "\t\t<Tagclass>mtibFFFFFFFF</Tagclass>",
                                                        "\t\t<Filename>levels\\rock_12</Filename>",
                                                        "\t</Dependency>",
                                                        "\t<LoneID>",
                                                        "\t\t<Location>0x24</Location>",
                                                        "\t\t<Tagclass>!dnsFFFFFFFF</Tagclass>",
                                                        "\t\t<Filename>sound\\hit</Filename>",
                                                        "\t</LoneID>",
                                                        "</Results>"};

} // namespace fixtures
