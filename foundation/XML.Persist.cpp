/*
 * Implements the routines behind the XML.Intf routine variables, plus the class-creator registry.
 * Saving writes "Class" and then the output of the object's and each part's IXMLPersist into the
 * same node. Loading runs the same parts inside BeginLoad and EndLoad. Creating looks "Class" up
 * in the registry, lets the creator make an empty object and loads it through LoadObjectFromXML.
 * The registry exists from the first registration until FinalizeXMLPersist; without it, lookups
 * find nothing.
 */
#include "foundation/XML.Persist.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace korvel {

namespace {

// Registering a type again under a new name repoints Names but leaves the old name's creator in
// Creators.
struct TXMLRegistry {
    std::unordered_map<QString, TXMLConstructor> Creators; // class name (exact) -> creator
    std::unordered_map<std::type_index, QString> Names;    // C++ class -> registered name
};

// Created on the first registration, freed by FinalizeXMLPersist.
TXMLRegistry* gRegistry = nullptr;

const QString ClassAttribute = QStringLiteral("Class");

void DoSaveObjectToXML(IXMLNode* ANode, IIaAObject* AObject) {
    if (!ANode || !AObject) throw Exception(QStringLiteral("Nothing to save to XML"));
    ANode->AddAttribute(ClassAttribute)->SetAsStr(XMLObjectClassName(AObject));
    IntfPtr<IXMLPersist> own;
    if (Supports<IXMLPersist>(AObject, own)) own->SaveToXML(ANode);
    const int count = AObject->AttachedIntfCount();
    for (int i = 0; i < count; ++i) {
        IntfPtr<IIaAObject> part = AObject->GetAttachedIntf(i);
        if (!part) continue;
        // The part's own interfaces only: a part without one does not save its
        // controller's state a second time.
        void* p = nullptr;
        if (part->QueryOwnInterface(IXMLPersist::IID, &p) != S_OK || !p) continue;
        auto persist = IntfPtr<IXMLPersist>::adopt(static_cast<IXMLPersist*>(p));
        // Skips a part whose interface is the object's own, so the same state is not written
        // twice.
        if (persist.get() != own.get()) persist->SaveToXML(ANode);
    }
}

void DoLoadObjectFromXML(IXMLNode* ANode, IIaAObject* AObject, const TXMLParams& AParams) {
    if (!ANode || !AObject) throw Exception(QStringLiteral("Nothing to load from XML"));
    // Holds a reference for the whole bracket, so EndLoad still reaches a live object if loading
    // drops other references.
    IntfPtr<IIaAObject> guard(AObject);
    AObject->BeginLoad();
    try {
        IntfPtr<IXMLPersist> own;
        if (Supports<IXMLPersist>(AObject, own)) own->LoadFromXML(ANode, AParams);
        const int count = AObject->AttachedIntfCount();
        for (int i = 0; i < count; ++i) {
            IntfPtr<IIaAObject> part = AObject->GetAttachedIntf(i);
            IntfPtr<IXMLPersist> persist;
            // Uses Supports, unlike the save loop, and skips any part that answers with the
            // object's own interface, which has already loaded.
            if (part && Supports<IXMLPersist>(part, persist) && persist.get() != own.get())
                persist->LoadFromXML(ANode, AParams);
        }
    } catch (...) {
        AObject->EndLoad();
        throw;
    }
    AObject->EndLoad();
}

void DoRegisterXMLConstructor(const TXMLClass& AClass, TXMLConstructor AConstructor) {
    if (AClass.Name.isEmpty()) throw Exception(QStringLiteral("A class needs a name"));
    if (!gRegistry) gRegistry = new TXMLRegistry;
    gRegistry->Creators[AClass.Name] = std::move(AConstructor);
    // A second registration of the same C++ type replaces the name that XMLObjectClassName reports
    // for it.
    gRegistry->Names.insert_or_assign(AClass.Type, AClass.Name);
}

IntfPtr<IInterface> DoCreateObjectFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    // Without a registry no creator was ever registered, or FinalizeXMLPersist has already run.
    if (!ANode || !gRegistry) return {};
    IntfPtr<IXMLAttribute> attribute = ANode->Attribute(ClassAttribute);
    if (!attribute) return {};
    auto it = gRegistry->Creators.find(attribute->AsStr());
    if (it == gRegistry->Creators.end() || !it->second) return {};
    // A copy: a creator may register further classes while it runs.
    const TXMLConstructor creator = it->second;
    IntfPtr<IInterface> object;
    creator(ANode, object);
    if (!object) return {};
    IntfPtr<IIaAObject> aggregate;
    // An object without IIaAObject is returned as the creator made it, not loaded.
    if (Supports<IIaAObject>(object, aggregate)) LoadObjectFromXML(ANode, aggregate.get(), AParams);
    return object;
}

} // namespace

QString XMLClassName(const std::type_info& AType) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status);
    // When demangling fails, the raw type name is used as it stands.
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : AType.name());
    std::free(demangled);
    // The class's own name, without namespaces (template arguments keep theirs).
    int depth = 0;
    qsizetype start = 0;
    // Only "::" outside angle and round brackets moves the start. For example,
    // "korvel::TFoo<korvel::TBar>" sets start to 8 and gives "TFoo<korvel::TBar>". The bound
    // leaves room for name[i + 1].
    for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char('>') || c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && name[i + 1] == QLatin1Char(':'))
            start = i + 2;
    }
    return name.mid(start);
}

QString XMLObjectClassName(IIaAObject* AObject) {
    // Objects that are not TIaAObject get an empty name.
    auto* object = dynamic_cast<TIaAObject*>(AObject);
    if (!object) return {};
    const std::type_index type(typeid(*object));
    if (gRegistry)
        if (auto it = gRegistry->Names.find(type); it != gRegistry->Names.end()) return it->second;
    return XMLClassName(typeid(*object));
}

int XMLConstructorCount() {
    return gRegistry ? static_cast<int>(gRegistry->Creators.size()) : 0;
}

void FinalizeXMLPersist() {
    delete gRegistry;
    gRegistry = nullptr;
}

std::function<void(IXMLNode*, IIaAObject*)> SaveObjectToXML = DoSaveObjectToXML;
std::function<void(IXMLNode*, IIaAObject*, const TXMLParams&)> LoadObjectFromXML =
    DoLoadObjectFromXML;
std::function<void(const TXMLClass&, TXMLConstructor)> RegisterXMLConstructor =
    DoRegisterXMLConstructor;
std::function<IntfPtr<IInterface>(IXMLNode*, const TXMLParams&)> CreateObjectFromXML =
    DoCreateObjectFromXML;

} // namespace korvel
