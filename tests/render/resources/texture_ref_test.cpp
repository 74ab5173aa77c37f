/*
 * Follows a TextureRef through its life: set or read from a stream, resolved to handlers by
 * allocate, bound to sampler stages, and released. The handlers live in a texture manager
 * installed for the test and are shared between references by count, so most checks look at that
 * count after each step. A reference must be allocated before a plain bind and released before it
 * is destroyed, or the log reports it. The bind tests replace the device's sampler state with a
 * recording cache and read back what was sent.
 */
#include "core/render/resources/texture_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "support/byte_writer.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"
#include "support/texture_doubles.h"

namespace {

class TextureRefTest : public GfxDeviceTest {
protected:
    platform::GfxRef<platform::GfxDevice> device = make_device();
    LogCapture log;
    // Installed as the manager that references look their names up in. It is declared after the
    // device it takes, so it is destroyed before it.
    InstalledTextureManager textures{device.get()};
};

std::string stored(const TextureRef& reference) {
    MemoryStream stream;
    reference.write(stream);
    return bytes_of(stream);
}

// Reads a reference from the given bytes; the result of the read.
int32_t read_from(TextureRef& reference, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return reference.read(stream);
}

}  // namespace

TEST_F(TextureRefTest, SetReferenceIsStoredFieldByField) {
    TextureRef reference;
    // The arguments are kind, name, the U and V address selectors, and the option.
    reference.set(0, "procWhiteMap", 1, 1, 0);

    // In-use byte, kind, both selectors, option byte, name length, name. The length counts the
    // closing zero, so "procWhiteMap" is stored as 13, and the record is 1 + 4 + 4 + 4 + 1 + 4 +
    // 13 = 31 bytes.
    const std::string expected =
        ByteWriter().u8(1).u32(0).u32(1).u32(1).u8(0).u32(13).bytes(std::string("procWhiteMap") + '\0').str();
    EXPECT_EQ(stored(reference), expected);
    EXPECT_EQ(expected.size(), 31u);
}

TEST_F(TextureRefTest, StoredReferenceReadsBackAndWritesTheSameBytes) {
    TextureRef original;
    original.set(1, "sky_clouds", 2, 3, 1);
    const std::string bytes = stored(original);

    TextureRef copy;
    // read returns the number of bytes it consumed, here 18 of fixed fields and 11 of name, which
    // lets a caller step on to what follows.
    EXPECT_EQ(read_from(copy, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(copy.in_use, 1);
    EXPECT_EQ(copy.kind, 1);
    EXPECT_EQ(copy.address_u, 2);
    EXPECT_EQ(copy.address_v, 3);
    EXPECT_EQ(copy.option, 1);
    EXPECT_EQ(copy.name, "sky_clouds");
    EXPECT_EQ(copy.base_name, "sky_clouds");
    EXPECT_EQ(stored(copy), bytes);
}

TEST_F(TextureRefTest, ReferenceNeverSetIsOneZeroByte) {
    TextureRef never_set;
    const std::string bytes = stored(never_set);
    // With the in-use byte at 0 nothing else is written, and the reader must stop after that one
    // byte.
    EXPECT_EQ(bytes, std::string(1, '\0'));

    TextureRef copy;
    EXPECT_EQ(read_from(copy, bytes), 1);
    EXPECT_EQ(copy.in_use, 0);
    EXPECT_TRUE(copy.name.empty());
    EXPECT_TRUE(copy.base_name.empty());
    EXPECT_EQ(stored(copy), bytes);
}

TEST_F(TextureRefTest, BodyAloneFollowsAnInUseByteWrittenByItsRecord) {
    TextureRef reference;
    reference.set(0, "grass", 1, 0, 0);
    MemoryStream body;
    // The body leaves out the in-use byte: 17 bytes of fixed fields and "grass" with its zero make
    // 23. An enclosing record that stores the byte itself calls the body methods directly.
    EXPECT_EQ(reference.write_body(body), 4 + 4 + 4 + 1 + 4 + 6);
    EXPECT_EQ(std::string(1, '\1') + bytes_of(body), stored(reference));

    TextureRef copy;
    MemoryStream stream;
    stream.wrap(body.buffer(), body.size());
    EXPECT_EQ(copy.read_body(stream), body.size());
    EXPECT_EQ(copy.base_name, "grass");
}

TEST_F(TextureRefTest, DamagedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        // A damaged record gives -1, but one with an empty name gives kEmptyName, so a caller can
        // tell the two apart.
        int32_t result;
        const char* message;  // null: no message
    };
    // Writes a valid record up to and including the name length, so a case differs just in the
    // kind, the length and the bytes after them.
    auto head = [](uint32_t kind, uint32_t length) {
        return ByteWriter().u8(1).u32(kind).u32(1).u32(1).u8(0).u32(length);
    };
    // A length of 0 and a lone zero byte both count as an empty name. Bad values are logged, and
    // so is a length that runs past the data, such as 40 with 4 bytes left. A stream that ends
    // inside the fixed fields is refused silently.
    const std::vector<Case> cases = {
        {"kind 3", head(3, 5).bytes(std::string("rock") + '\0').str(), -1, "Texture handler format broken"},
        {"negative kind", head(0xFFFFFFFF, 5).bytes(std::string("rock") + '\0').str(), -1,
         "Texture handler format broken"},
        {"empty name", head(0, 1).u8(0).str(), TextureRef::kEmptyName, " Found empty texture handler!!!"},
        {"length 0", head(0, 0).str(), TextureRef::kEmptyName, " Found empty texture handler!!!"},
        {"name longer than its field", head(0, 129).bytes(std::string(129, 'a')).str(), -1,
         "Texture handler format broken"},
        {"length beyond the data", head(0, 40).bytes("rock").str(), -1, "Texture handler format broken"},
        {"cut in the selectors", ByteWriter().u8(1).u32(0).u32(1).u8(0).str(), -1, nullptr},
        {"cut in the length", ByteWriter().u8(1).u32(0).u32(1).u32(1).u8(0).u8(5).str(), -1, nullptr},
        {"no in-use byte", std::string(), -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture per case, so that one case's message is not found again in the next.
        LogCapture local_log;
        TextureRef reference;
        EXPECT_EQ(read_from(reference, c.bytes), c.result);
        if (c.message) {
            EXPECT_EQ(local_log.texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(local_log.texts().empty());
        }
    }
}

TEST_F(TextureRefTest, NameOfExactlyTheFieldSizeIsCutToItsLimit) {
    TextureRef reference;
    const std::string long_name(128, 'b');
    // 128 is the largest length accepted, and here no closing zero is among the bytes. The name
    // keeps 127 characters to leave room for one, yet all 146 bytes of the record are consumed.
    const std::string bytes = ByteWriter().u8(1).u32(0).u32(0).u32(0).u8(0).u32(128).bytes(long_name).str();
    EXPECT_EQ(read_from(reference, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(reference.name.str(), std::string(127, 'b'));
}

TEST_F(TextureRefTest, AllocateResolvesTheNameWithQualityAndMipFallbacks) {
    struct Case {
        std::vector<std::string> registered;
        int32_t quality;
        int32_t mip_level;
        const char* expected;
    };
    // Quality 2 looks for "-high", 0 for "-low" and 1 for the plain name, and a mip level above 0
    // puts "-m02" and the like before that. The mip name wins over the quality: for quality 2 and
    // mip 2 the order is rock-m02-high, rock-m02, rock-high, rock.
    const std::vector<Case> cases = {
        {{"rock", "rock-high", "rock-low"}, 2, 0, "rock-high"},
        {{"rock", "rock-high", "rock-low"}, 0, 0, "rock-low"},
        {{"rock", "rock-high", "rock-low"}, 1, 0, "rock"},
        {{"rock"}, 2, 0, "rock"},
        {{"rock", "rock-m02"}, 1, 2, "rock-m02"},
        {{"rock", "rock-m02", "rock-m02-high"}, 2, 2, "rock-m02-high"},
        {{"rock", "rock-high", "rock-m02"}, 2, 2, "rock-m02"},
        {{"rock", "rock-high"}, 2, 2, "rock-high"},
        {{"rock"}, 0, 3, "rock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.registered) + " quality " + std::to_string(c.quality) +
                     " mip " + std::to_string(c.mip_level));
        // A manager of its own per case, as a name registered by an earlier case would otherwise
        // satisfy the lookup.
        InstalledTextureManager local(device.get());
        for (const std::string& name : c.registered) local.add(name);
        TextureRef reference;
        // Set with a capital while the handler is registered as "rock", so the lookup has to
        // ignore case.
        reference.set(0, "Rock", 1, 1, 0);
        ASSERT_TRUE(reference.allocate(c.quality, c.mip_level, 0, false));
        ASSERT_NE(reference.handler, nullptr);
        EXPECT_STREQ(reference.handler->name(), c.expected);
        EXPECT_EQ(reference.handler->reference_count, 1);
        reference.release(false);
    }
}

TEST_F(TextureRefTest, ReferenceNotInUseAllocatesNothing) {
    textures.add("rock");
    TextureRef reference;
    // Having nothing to allocate counts as success, so callers can run over unused references
    // without a special case.
    EXPECT_TRUE(reference.allocate(1, 0, 0, false));
    EXPECT_EQ(reference.handler, nullptr);
    EXPECT_EQ(textures.find("rock")->reference_count, 0);
}

TEST_F(TextureRefTest, MissingTextureLogsOnceUnlessQuiet) {
    TextureRef reference;
    reference.set(0, "Nowhere", 1, 1, 0);
    // Quality 2 with mip level 1 has several names to try, but the failure is logged once, with
    // the name as it was set. The last argument silences the message and leaves the result false.
    EXPECT_FALSE(reference.allocate(2, 1, 0, false));
    EXPECT_FALSE(reference.allocate(1, 0, TextureRef::kAnimated, false));
    EXPECT_FALSE(reference.allocate(1, 0, 0, true));
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{" Cannot allocate  texture [Nowhere]: Not found",
                                        " Cannot allocate animated texture [Nowhere]: Not found"}));
    EXPECT_EQ(reference.handler, nullptr);
}

TEST_F(TextureRefTest, QualityOutsideTheRangeIsRefused) {
    textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    // Qualities run from 0 to 2. A value outside is refused before any lookup, even though the
    // plain "rock" would have been found.
    EXPECT_FALSE(reference.allocate(3, 0, 0, false));
    EXPECT_FALSE(reference.allocate(-1, 0, 0, false));
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Invalid texture quality value", "Invalid texture quality value"}));
    EXPECT_EQ(reference.handler, nullptr);
}

TEST_F(TextureRefTest, AllocatingTwiceIsReportedAndKeepsOneCount) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    // The second call succeeds but adds no count, so the single release below is enough to bring
    // it back to 0.
    EXPECT_TRUE(reference.allocate(1, 0, 0, false));
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{" Try to allocate texture [rock] twice",
                                        " Texture [rock] already allocated. Possible reference overload"}));
    EXPECT_EQ(rock.reference_count, 1);
    reference.release(false);
}

TEST_F(TextureRefTest, AnimatedTextureAttachesEveryNumberedFrame) {
    // Registers fire0000 to fire0011, the four-digit numbering that an animated allocation looks
    // for.
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "fire%04i", i);
        textures.add(name);
    }
    textures.add("fire0013");  // past a gap: not part of the animation
    TextureRef reference;
    reference.set(0, "fire", 1, 1, 0);

    ASSERT_TRUE(reference.allocate(1, 0, TextureRef::kAnimated, false));
    ASSERT_NE(reference.handler, nullptr);
    EXPECT_STREQ(reference.handler->name(), "fire0000");
    // Frame 0 sits in handler and the others in frames, so twelve textures give eleven entries,
    // and frames[i] holds number i + 1.
    ASSERT_EQ(reference.frames.count(), 11);
    for (int32_t i = 0; i < 11; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "fire%04i", i + 1);
        EXPECT_STREQ(reference.frames[i]->name(), name);
        EXPECT_EQ(reference.frames[i]->reference_count, 1);
    }
    // The search ends at the missing fire0012, so fire0013 is never attached.
    EXPECT_EQ(textures.find("fire0013")->reference_count, 0);

    reference.current_frame = 0;
    EXPECT_EQ(reference.current_handler(), reference.handler);
    reference.current_frame = 1;
    EXPECT_STREQ(reference.current_handler()->name(), "fire0001");
    reference.current_frame = 11;
    EXPECT_STREQ(reference.current_handler()->name(), "fire0011");
    // current_frame 12 would be entry 11 of an array of eleven. The answer is null and not a read
    // past the end.
    reference.current_frame = 12;
    EXPECT_EQ(reference.current_handler(), nullptr);

    reference.release(false);
    for (int32_t i = 0; i < textures.manager.handler_count(); ++i) {
        EXPECT_EQ(textures.manager.handler_at(i)->reference_count, 0);
    }
    EXPECT_EQ(reference.frames.count(), 0);
    EXPECT_EQ(reference.current_frame, 0);
}

TEST_F(TextureRefTest, AnimatedTextureWithoutFrameZeroFails) {
    // Frame 0 must be found before later frames are looked for, so smoke0001 is never counted
    // although it exists.
    textures.add("smoke0001");
    TextureRef reference;
    reference.set(0, "smoke", 1, 1, 0);
    EXPECT_FALSE(reference.allocate(1, 0, TextureRef::kAnimated, false));
    EXPECT_EQ(textures.find("smoke0001")->reference_count, 0);
}

TEST_F(TextureRefTest, DefaultAllocationUsesTheManagersTextureQuality) {
    textures.add("rock");
    textures.add("rock-high");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);

    textures.manager.set_texture_quality(2);
    ASSERT_TRUE(reference.allocate_default(0));
    EXPECT_STREQ(reference.handler->name(), "rock-high");
    // A new quality takes effect at the next allocation. Without this release the second call
    // would keep "rock-high" and report a double allocation.
    reference.release(false);

    textures.manager.set_texture_quality(1);
    ASSERT_TRUE(reference.allocate_default(0));
    EXPECT_STREQ(reference.handler->name(), "rock");
    reference.release(false);
}

TEST_F(TextureRefTest, ReleaseGivesBackEveryHandlerAndRestoresTheName) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    // Changes the working name and the frame, both of which release must reset to the state after
    // set.
    reference.name.assign("changed");
    reference.current_frame = 3;

    reference.release(false);
    EXPECT_EQ(reference.handler, nullptr);
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_EQ(reference.name, "rock");
    EXPECT_EQ(reference.current_frame, 0);

    // A second release must not push the shared count below 0, which would take the handler from
    // other holders.
    reference.release(false);
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(TextureRefTest, UnloadingReleaseFreesTheTextureOnlyWithTheLastReference) {
    FakeTextureHandler& rock = textures.add("rock");
    textures.manager.set_allocated(true);
    TextureRef first;
    TextureRef second;
    first.set(0, "rock", 1, 1, 0);
    second.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(first.allocate(1, 0, 0, false));
    ASSERT_TRUE(second.allocate(1, 0, 0, false));
    ASSERT_NE(rock.texture(), nullptr);
    // The second reference shares the texture loaded for the first instead of loading it again.
    EXPECT_EQ(rock.loads, 1);

    // Asks for the texture to be unloaded, but the second reference still counts on it, so it has
    // to stay until that one is released too.
    first.release(true);
    EXPECT_NE(rock.texture(), nullptr);
    second.release(true);
    EXPECT_EQ(rock.texture(), nullptr);
    EXPECT_EQ(rock.extra_frees, 1);
}

TEST_F(TextureRefTest, ReleaseWithoutUnloadKeepsTheTexture) {
    FakeTextureHandler& rock = textures.add("rock");
    textures.manager.set_allocated(true);
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    // Without the unload flag the texture stays in memory at count 0, ready for the next reference
    // to the same name.
    reference.release(false);
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_NE(rock.texture(), nullptr);
}

TEST_F(TextureRefTest, ReleaseWithoutManagerIsReported) {
    textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    {
        // Puts null in place of the installed manager for the length of this block, so release has
        // nowhere to give the count back to.
        ScopedInstance<DXTextureManager> without_manager(nullptr);
        reference.release(false);
    }
    EXPECT_EQ(log.texts(), std::vector<std::string>{" Can't release texture [rock]"});
    // The handler is dropped even though its count could not be returned, so the reference does
    // not try again when it is destroyed.
    EXPECT_EQ(reference.handler, nullptr);
}

TEST_F(TextureRefTest, DestroyingAHeldReferenceReportsAndReleasesIt) {
    FakeTextureHandler& rock = textures.add("rock");
    {
        // Left without a release at the end of the block. The destructor has to give the count
        // back and log the name as it was set, "Rock".
        TextureRef reference;
        reference.set(0, "Rock", 1, 1, 0);
        ASSERT_TRUE(reference.allocate(1, 0, 0, false));
        EXPECT_EQ(rock.reference_count, 1);
    }
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "Unreleased texture handler to [Rock]. re-Call release from destructor"});
}

TEST_F(TextureRefTest, AssignCopiesEveryFieldAndCountsTheSharedHandlers) {
    for (const char* name : {"wave0000", "wave0001", "wave0002"}) textures.add(name);
    TextureRef source;
    source.set(1, "wave", 2, 3, 1);
    ASSERT_TRUE(source.allocate(1, 0, TextureRef::kAnimated, false));
    // Points at wave0002, the second entry in frames, so equal current handlers below also show
    // that the frame number was copied.
    source.current_frame = 2;

    TextureRef copy;
    copy.assign(source);
    EXPECT_EQ(copy.in_use, 1);
    EXPECT_EQ(copy.kind, 1);
    EXPECT_EQ(copy.address_u, 2);
    EXPECT_EQ(copy.address_v, 3);
    EXPECT_EQ(copy.option, 1);
    EXPECT_EQ(copy.name, "wave");
    EXPECT_EQ(copy.base_name, "wave");
    EXPECT_EQ(copy.handler, source.handler);
    ASSERT_EQ(copy.frames.count(), 2);
    // The copy has its own frame array. Sharing one would leave the other reference with a
    // dangling array after the first release.
    EXPECT_NE(copy.frames.data(), source.frames.data());
    EXPECT_EQ(copy.current_handler(), source.current_handler());
    // Frame 0 and the later frames are each counted once per reference, which is what lets either
    // be released first.
    for (const char* name : {"wave0000", "wave0001", "wave0002"})
        EXPECT_EQ(textures.find(name)->reference_count, 2) << name;

    // Each reference gives back its own count: nothing is detached twice.
    copy.release(true);
    for (const char* name : {"wave0000", "wave0001", "wave0002"})
        EXPECT_EQ(textures.find(name)->reference_count, 1) << name;
    source.release(true);
    for (const char* name : {"wave0000", "wave0001", "wave0002"})
        EXPECT_EQ(textures.find(name)->reference_count, 0) << name;
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(TextureRefTest, AssignGivesBackWhatTheTargetHeld) {
    FakeTextureHandler& rock = textures.add("rock");
    FakeTextureHandler& sand = textures.add("sand");
    textures.manager.set_allocated(true);
    TextureRef source;
    TextureRef target;
    source.set(0, "sand", 1, 1, 0);
    target.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(source.allocate(1, 0, 0, false));
    ASSERT_TRUE(target.allocate(1, 0, 0, false));

    // The target gives back its count on rock before it holds sand; otherwise rock would stay
    // counted with nobody left to release it.
    target.assign(source);
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_EQ(sand.reference_count, 2);
    source.release(true);
    EXPECT_NE(sand.texture(), nullptr) << "the copy still holds it";
    target.release(true);
    EXPECT_EQ(sand.texture(), nullptr);
}

namespace {

// Filter classes whose triples tell apart every value a bind sends.
const SamplerFilterClass kFilterClasses[] = {
    {{1, 1, 1}, {2, 2, 2}},
    {{0, 1, 2}, {2, 3, 3}},
};
// Clamp, wrap, mirror and border, as the device's table answers them.
const uint32_t kAddressModes[] = {platform::kTaddressClamp, platform::kTaddressWrap,
                                  platform::kTaddressMirror, platform::kTaddressBorder};

// A time system installed for the life of the object.
struct InstalledClocks {
    // Declared before the installation that points to it, so it is destroyed after the pointer has
    // been withdrawn.
    TimeSystem time;
    ScopedInstance<TimeSystem> installed{&time};
};

class TextureRefBindTest : public TextureRefTest {
protected:
    TextureRefBindTest() {
        // The context keeps pointers, not copies. The cache is a member of the same fixture and
        // the tables are constants, so they last as long as the context is used.
        context.cache = &cache;
        context.address_modes = kAddressModes;
        // Must equal the length of kAddressModes, since a selector is checked against it before
        // the table is indexed.
        context.address_mode_count = 4;
        context.filters = kFilterClasses;
        context.filter_count = 2;
        // The ordinary setting. A high-quality bind sends max_anisotropy, 16, in its place.
        context.anisotropy = 4;
        context.max_anisotropy = 16;
    }

    uint32_t state(int32_t stage, platform::SamplerStateType type) const {
        auto found = cache.states.find({stage, type});
        // 0xDEAD stands for a state that was never sent, which a plain 0 could not show because 0
        // is also sent as a real value.
        return found == cache.states.end() ? 0xDEAD : found->second;
    }

    RecordingSamplerCache cache;
    TextureBindContext context;
};

}  // namespace

TEST_F(TextureRefBindTest, BindSetsTextureAddressingAndTheFilterClass) {
    struct Case {
        bool high_quality;
        uint32_t mip, min, mag, anisotropy;
    };
    // Both rows use filter class 1, whose triples are in the order mip, min, mag: the current one
    // is 0, 1, 2 and the high-quality one 2, 3, 3.
    for (const Case& c : {Case{false, 0, 1, 2, 4}, Case{true, 2, 3, 3, 16}}) {
        SCOPED_TRACE(c.high_quality ? "high quality" : "current setting");
        FakeTextureHandler& rock = textures.add("rock");
        textures.manager.set_allocated(true);
        TextureRef reference;
        reference.set(0, "rock", 2, 3, 0);
        ASSERT_TRUE(reference.allocate(1, 0, 0, false));
        // Drops the states of the first pass, so that a value the second bind failed to send
        // cannot pass as sent.
        cache.states.clear();

        EXPECT_TRUE(reference.bind(1, 5, c.high_quality, context));
        EXPECT_EQ(cache.textures.at(5), rock.texture());
        // Selectors are indexes into the context's table: 2 is mirror and 3 is border. W is not
        // sent for a flat texture.
        EXPECT_EQ(state(5, platform::kSampAddressU), platform::kTaddressMirror);
        EXPECT_EQ(state(5, platform::kSampAddressV), platform::kTaddressBorder);
        EXPECT_EQ(state(5, platform::kSampAddressW), 0xDEADu);
        EXPECT_EQ(state(5, platform::kSampMipFilter), c.mip);
        EXPECT_EQ(state(5, platform::kSampMinFilter), c.min);
        EXPECT_EQ(state(5, platform::kSampMagFilter), c.mag);
        EXPECT_EQ(state(5, platform::kSampMaxAnisotropy), c.anisotropy);
        EXPECT_EQ(state(5, platform::kSampBorderColor), 0u);
        reference.release(false);
        // Empties the manager so that the next pass registers a new "rock". The reference is
        // released first because it points to a handler that goes away here.
        textures.manager.destroy();
    }
}

TEST_F(TextureRefBindTest, CubeTextureWrapsOnEveryAxis) {
    textures.add("sky");
    TextureRef reference;
    // Selector 0 would mean clamp. A cube reference ignores its selectors and wraps on all three
    // axes, W included.
    reference.set(TextureRef::kKindCube, "sky", 0, 0, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    // The result is not checked: the manager is not marked as allocated, so no texture is loaded,
    // but the sampler states are sent all the same.
    reference.bind(0, 2, false, context);
    for (platform::SamplerStateType axis :
         {platform::kSampAddressU, platform::kSampAddressV, platform::kSampAddressW}) {
        EXPECT_EQ(state(2, axis), platform::kTaddressWrap);
    }
    reference.release(false);
}

TEST_F(TextureRefBindTest, NothingIsBoundWithoutAHandlerForTheFrame) {
    textures.add("wave0000");
    textures.add("wave0001");
    TextureRef never_set;
    TextureRef not_allocated;
    not_allocated.set(0, "wave", 1, 1, 0);
    TextureRef past_frames;
    past_frames.set(0, "wave", 1, 1, 0);
    ASSERT_TRUE(past_frames.allocate(1, 0, TextureRef::kAnimated, false));
    // Two textures give frames 0 and 1, so 2 is one past the last and has no handler.
    past_frames.current_frame = 2;

    EXPECT_FALSE(never_set.bind(0, 0, false, context));
    EXPECT_FALSE(not_allocated.bind(0, 0, false, context));
    EXPECT_FALSE(past_frames.bind(0, 0, false, context));
    // Without a handler not even a null texture is sent, so the stage keeps what was bound before.
    // A handler without a texture does send null.
    EXPECT_TRUE(cache.textures.empty());
    EXPECT_TRUE(cache.states.empty());
    past_frames.release(false);
}

TEST_F(TextureRefBindTest, AnimatedReferenceBindsItsCurrentFrame) {
    textures.manager.set_allocated(true);
    textures.add("wave0000");
    FakeTextureHandler& second = textures.add("wave0001");
    TextureRef reference;
    reference.set(0, "wave", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, TextureRef::kAnimated, false));
    reference.current_frame = 1;
    EXPECT_TRUE(reference.bind(0, 0, false, context));
    EXPECT_EQ(cache.textures.at(0), second.texture());
    reference.release(false);
}

TEST_F(TextureRefBindTest, CachingLoadsATextureAtItsFirstBindAndStampsItsUse) {
    InstalledClocks clocks;
    clocks.time.real_clock.time = 42.5;
    // With caching on, loading is put off from allocation to the first bind, which is why the
    // texture is still null after allocate.
    texture_settings().enable_texture_caching = true;
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    ASSERT_EQ(rock.texture(), nullptr);

    EXPECT_TRUE(reference.bind(0, 0, false, context));
    EXPECT_EQ(rock.loads, 1);
    EXPECT_NE(cache.textures.at(0), nullptr);
    EXPECT_EQ(rock.last_use_time, 42.5);
    // The flag that marks a load in progress must be gone once the bind returns.
    EXPECT_EQ(rock.state_flags & DXTextureHandler::kStateLoadingOnDemand, 0u);

    // The second bind finds the texture loaded. It moves the time of last use but does not load
    // again.
    clocks.time.real_clock.time = 50.0;
    EXPECT_TRUE(reference.bind(0, 0, false, context));
    EXPECT_EQ(rock.loads, 1);
    EXPECT_EQ(rock.last_use_time, 50.0);
    reference.release(false);
}

TEST_F(TextureRefBindTest, FailedLoadAtBindIsNotRetried) {
    texture_settings().enable_texture_caching = true;
    FakeTextureHandler& rock = textures.add("rock");
    rock.fail_load = true;
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));

    EXPECT_FALSE(reference.bind(0, 0, false, context));
    EXPECT_FALSE(reference.bind(0, 0, false, context));
    // Two binds but one load: the failure is remembered, so a broken texture does not cost a load
    // attempt at each bind.
    EXPECT_EQ(rock.loads, 1);
    // at() throws when the stage is missing, so this also shows that null was really sent and the
    // stage does not keep an older texture.
    EXPECT_EQ(cache.textures.at(0), nullptr);
    // The time of use is stamped only when there is a texture, so a failed load leaves it at -1.
    EXPECT_EQ(rock.last_use_time, -1.0);
    reference.release(false);
}

TEST_F(TextureRefBindTest, WithoutCachingBindingNeverLoads) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    // With neither an allocated manager nor caching, no step loads the texture. The bind sends
    // null to stage 3 and answers false.
    EXPECT_FALSE(reference.bind(0, 3, false, context));
    EXPECT_EQ(rock.loads, 0);
    EXPECT_EQ(cache.textures.at(3), nullptr);
    reference.release(false);
}

TEST_F(TextureRefBindTest, AddressSelectorOutsideTheTableIsReported) {
    textures.manager.set_allocated(true);
    textures.add("rock");
    TextureRef reference;
    // Selector 1 is valid, but 7 lies outside the table of four. The pair is dropped as a whole,
    // so U is not sent either, while the texture is still bound and the result stays true.
    reference.set(0, "rock", 1, 7, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    EXPECT_TRUE(reference.bind(0, 0, false, context));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Texture [rock] has no address mode 1, 7"});
    EXPECT_EQ(state(0, platform::kSampAddressU), 0xDEADu);
    EXPECT_EQ(state(0, platform::kSampAddressV), 0xDEADu);
    reference.release(false);
}

TEST_F(TextureRefBindTest, StageListBindsEachStageUpToTheFirstNegative) {
    textures.manager.set_allocated(true);
    textures.add("rock");
    TextureRef reference;
    reference.set(0, "rock", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    TextureStageList list;
    // stages[2] is left at its negative default and ends the list, so the 9 in stages[3] is not
    // reached.
    list.stages[0] = 4;
    list.stages[1] = 6;
    list.stages[3] = 9;  // after the end

    EXPECT_TRUE(reference.bind_stages(list, 1, false, context));
    EXPECT_EQ(cache.textures.size(), 2u);
    EXPECT_EQ(cache.textures.count(4), 1u);
    EXPECT_EQ(cache.textures.count(6), 1u);
    // A default list ends at its first entry, so nothing is bound and the answer is false.
    EXPECT_FALSE(reference.bind_stages(TextureStageList(), 1, false, context));
    reference.release(false);
}

TEST_F(TextureRefBindTest, DefaultBindAllocatesOnFirstUseWithTheLoadOption) {
    textures.manager.set_allocated(true);
    // bind_default takes no quality, so the manager's value of 2 decides that "clouds" resolves to
    // "clouds-high", the sole name registered here.
    textures.manager.set_texture_quality(2);
    FakeTextureHandler& high = textures.add("clouds-high");
    TextureRef reference;
    reference.set(0, "clouds", 1, 1, 0);
    TextureStageList list;
    list.stages[0] = 1;
    list.stages[1] = 2;

    // Nothing was allocated beforehand. The first stage list bound this way allocates the
    // reference once, with the load option, and then sends the same texture to stages 1 and 2.
    reference.bind_default(list, context);
    EXPECT_EQ(reference.handler, &high);
    EXPECT_EQ(high.reference_count, 1);
    EXPECT_EQ(high.use_flags, TextureRef::kLoadOption);
    EXPECT_EQ(cache.textures.at(1), high.texture());
    EXPECT_EQ(cache.textures.at(2), high.texture());
    // The default bind uses filter class 0 with its current triple, whose min value is 1; the
    // high-quality triple would give 2.
    EXPECT_EQ(state(2, platform::kSampMinFilter), kFilterClasses[0].current.min);
    // The count taken inside bind_default belongs to the reference, so it has to be given back
    // like one from an explicit allocate.
    reference.release(false);
}
