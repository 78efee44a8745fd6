// Blocks and pins: pin lists that grow and shrink, connections kept on both sides, the block's
// position and its XML form.
#include "BlockTestSupport.h"

#include "blocks/VQ.Instance.Block.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

IntfPtr<TCreatedBlock> NewGain() {
    return TIaAObject::Create<TCreatedBlock>(QStringLiteral("Gain block"));
}

// Collects the pin names in order, and checks that each pin's number equals its index and its
// direction matches the list it came from.
std::vector<QString> PinNames(IInstBlock* ABlock, int ADirection) {
    std::vector<QString> out;
    const int n = ADirection == pdInput ? ABlock->NInputs() : ABlock->NOutputs();
    for (int i = 0; i < n; ++i) {
        IntfPtr<IPin> p = ABlock->getPins(ADirection, i);
        EXPECT_EQ(p->Number(), i);
        EXPECT_EQ(p->Direction(), ADirection);
        out.push_back(p->PinName());
    }
    return out;
}

TEST(InstBlock, PinListsGrowAndShrinkFromTheEnd) {
    auto gain = NewGain();
    IInstBlock* block = gain->Block;
    block->SetNInputs(3);
    EXPECT_EQ(PinNames(block, pdInput), (std::vector<QString>{"Input 1", "Input 2", "Input 3"}));
    // Kept to show that shrinking removes pins from the end and leaves the surviving pins as the
    // same objects.
    IntfPtr<IPin> first = block->getInputs(0);
    block->SetNInputs(1);
    EXPECT_EQ(block->NInputs(), 1);
    EXPECT_EQ(block->getInputs(0).get(), first.get());
    block->SetNInputs(2);
    // Regrowing names the new pin after its position again, so it is "Input 2".
    EXPECT_EQ(PinNames(block, pdInput), (std::vector<QString>{"Input 1", "Input 2"}));
    block->SetNOutputs(2);
    EXPECT_EQ(PinNames(block, pdOutput), (std::vector<QString>{"Output 1", "Output 2"}));
    // A negative count is clamped to zero.
    block->SetNOutputs(-4);
    EXPECT_EQ(block->NOutputs(), 0);
    // An out-of-range index returns an empty pointer, while a bad direction throws: 2 throws
    // EPinDirectionException and -1 throws EBlocksException.
    EXPECT_FALSE(block->getInputs(2));
    EXPECT_FALSE(block->getInputs(-1));
    EXPECT_THROW(block->getPins(2, 0), EPinDirectionException);
    EXPECT_THROW(block->getPins(-1, 0), EBlocksException);
    // Pins belong to the block's instance.
    EXPECT_EQ(IntfPtr<IPin>(block->getInputs(1)).As<IInstOwned>()->InstOwner(), gain->Inst);
    // The long name joins the instance's NameHalf, "Gain block #1", and the pin name with a dot.
    EXPECT_EQ(block->getInputs(1)->PinNameLong(), QStringLiteral("Gain block #1.Input 2"));
}

TEST(InstBlock, ConnectionsAreRecordedAndRemovedOnBothSides) {
    auto a = NewGain();
    auto b = NewGain();
    a->Block->SetNOutputs(1);
    b->Block->SetNInputs(2);
    IntfPtr<IPin> out = a->Block->getOutputs(0);
    IntfPtr<IPin> in0 = b->Block->getInputs(0);
    IntfPtr<IPin> in1 = b->Block->getInputs(1);

    // The first add succeeds. Repeating it from either end, linking two inputs, or passing null
    // returns false and leaves one connection on each side.
    EXPECT_TRUE(out->AddConnection(in0.get()));
    EXPECT_FALSE(out->AddConnection(in0.get()));
    EXPECT_FALSE(in0->AddConnection(out.get())); // already there, from the other side
    EXPECT_FALSE(in0->AddConnection(in1.get())); // two inputs
    EXPECT_FALSE(out->AddConnection(nullptr));
    EXPECT_EQ(out->NConnections(), 1);
    ASSERT_EQ(in0->NConnections(), 1);
    // Past the end, getconnections returns nullptr instead of throwing.
    EXPECT_EQ(in0->getconnections(0), out.get());
    EXPECT_EQ(in0->getconnections(1), nullptr);

    // Only pins of equal type connect; a type change disconnects on both sides.
    in1->SetPinType(3);
    // in1 now has type 3 while out keeps its own type, so both CanConnect and AddConnection
    // refuse.
    EXPECT_FALSE(out->CanConnect(in1.get()));
    EXPECT_TRUE(in1->AddConnection(out.get()) == false);
    in0->SetPinType(3);
    // Changing in0's type drops its existing link, and the output's count falls with it.
    EXPECT_EQ(in0->NConnections(), 0);
    EXPECT_EQ(out->NConnections(), 0);

    // Equal types are not enough: two inputs still never connect.
    EXPECT_TRUE(in0->AddConnection(in1.get()) == false);
    out->SetPinType(3);
    // An output may hold several inputs, while each input holds only one connection.
    EXPECT_TRUE(in0->AddConnection(out.get()));
    EXPECT_TRUE(in1->AddConnection(out.get()));
    EXPECT_EQ(out->NConnections(), 2);
    in1->RemoveConnection(out.get());
    EXPECT_EQ(out->NConnections(), 1);
    in1->RemoveConnection(out.get()); // nothing left to remove
    EXPECT_EQ(out->NConnections(), 1);
}

TEST(InstBlock, APinThatGoesLeavesNoDanglingConnection) {
    auto a = NewGain();
    a->Block->SetNOutputs(1);
    IntfPtr<IPin> out = a->Block->getOutputs(0);
    {
        auto b = NewGain();
        b->Block->SetNInputs(1);
        // Connected from the output's side only: the input must still take it away.
        ASSERT_TRUE(out->AddConnection(b->Block->getInputs(0).get()));
        // Removing the input pin clears it from the output, even though the input side never added
        // the link.
        b->Block->SetNInputs(0);
        EXPECT_EQ(out->NConnections(), 0);
        b->Block->SetNInputs(1);
        ASSERT_TRUE(out->AddConnection(b->Block->getInputs(0).get()));
    }
    // Destroying block b while its input is connected leaves the output with no entry for the
    // freed pin.
    EXPECT_EQ(out->NConnections(), 0);
}

TEST(InstBlock, PinRenamingIsAnnouncedOnTheInstanceServer) {
    auto gain = NewGain();
    gain->Block->SetNInputs(1);
    TMsgLog log(gain->Server(), {msgPinNameChanged});
    IPin* seen = nullptr;
    // p[0] points at an IPin*, so it is dereferenced once to get the pin.
    log.OnMessage = [&](const TGUID&, TMsgParams p) { seen = *static_cast<IPin**>(p[0]); };
    IntfPtr<IPin> pin = gain->Block->getInputs(0);
    pin->SetPinName(QStringLiteral("Left"));
    // Setting the same name again posts nothing, so the count stays at one.
    pin->SetPinName(QStringLiteral("Left"));
    EXPECT_EQ(log.Count(msgPinNameChanged), 1);
    EXPECT_EQ(seen, pin.get());
}

TEST(InstBlock, PositionIsAnnouncedOnlyWhenItChangesAndPersists) {
    auto gain = NewGain();
    TMsgLog log(gain->Server(), {msgBlockPositionChanged});
    gain->Block->SetPosition(QPointF(10.5, -3));
    // The same position is set twice, and only the first call posts.
    gain->Block->SetPosition(QPointF(10.5, -3));
    EXPECT_EQ(log.Count(msgBlockPositionChanged), 1);

    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Block"));
    gain->Block->SaveToXML(node.get());
    // Coordinates are saved as X and Y attributes and read back as floats.
    EXPECT_EQ(node->Attribute(QStringLiteral("X"))->AsFloat(), 10.5);
    EXPECT_EQ(node->Attribute(QStringLiteral("Y"))->AsFloat(), -3.0);

    auto other = NewGain();
    other->Block->LoadFromXML(node.get(), {});
    EXPECT_EQ(other->Block->Position(), QPointF(10.5, -3));
    // Missing coordinates read 0; numbers a float cannot hold are refused.
    IntfPtr<IXMLNode> odd = CreateXMLNode(nullptr);
    odd->SetNodeName(QStringLiteral("Block"));
    odd->AddAttribute(QStringLiteral("X"))->SetAsStr(QStringLiteral("000000000000F87F")); // NaN
    // Loading this node leaves both coordinates at zero: X is refused and Y is absent.
    other->Block->LoadFromXML(odd.get(), {});
    EXPECT_EQ(other->Block->Position(), QPointF(0, 0));
}

} // namespace
