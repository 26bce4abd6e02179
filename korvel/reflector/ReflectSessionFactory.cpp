#include "korvel/reflector/ReflectSessionFactory.h"

#include "korvel/reflector/ReflectServer.h"

namespace korvel {

void ReflectSessionFactory::BroadcastToAllSessions(const MessageRef& msg, void* userData) {
  // A registered iterator, and a reference held per target, keep the walk safe when a target
  // ends sessions or adds new ones from its callback.
  for (SessionTable::Iterator it = GetSessions(); it.HasData();) {
    AbstractReflectSessionRef* target = it.GetNextValue();
    (void)it.GetNextKey();
    if (target == nullptr || !target->IsValid()) continue;
    AbstractReflectSessionRef hold = *target;
    hold->MessageReceivedFromFactory(*this, msg, userData);
  }
}

void ReflectSessionFactory::BroadcastToAllFactories(const MessageRef& msg, void* userData,
                                                    bool includeSelf) {
  for (FactoryTable::Iterator it = GetFactories(); it.HasData();) {
    ReflectSessionFactoryRef* target = it.GetNextValue();
    (void)it.GetNextKey();
    if (target == nullptr || !target->IsValid()) continue;
    if (target->GetItemPointer() == this && !includeSelf) continue;
    ReflectSessionFactoryRef hold = *target;
    hold->MessageReceivedFromFactory(*this, msg, userData);
  }
}

}  // namespace korvel
