// The demo account of the try-out, its sign-on, and what it reaches: two device groups, three users and
// four accessible peers, among them the simulated peers of the try-out's scenario, and three address
// books: the personal one, a read-only and a writable shared one.
#include <fake_api/server.h>

namespace fake_api {

void seedDemo(Server& server, const std::string& password)
{
    User demo;
    demo.name = kDemoUser;
    demo.password = password;
    demo.displayName = "Demo";
    demo.email = "demo@example.invalid";
    demo.isAdmin = true;
    server.addUser(demo);
    // The listed sign-on completes at once against the fake's own provider, as the demo account.
    server.setLoginOptions({"oidc/github"});
    server.addSsoProvider({"github",
                           {R"({"state_msg": "Requesting account auth", "failed_msg": ""})",
                            R"({"state_msg": "Waiting account auth", "failed_msg": ""})",
                            R"({"state_msg": "Login account auth", "failed_msg": "",
                                "auth_body": {"type": "access_token", "access_token": "",
                                              "user": {"name": "demo", "display_name": "Demo",
                                                       "email": "demo@example.invalid", "note": "", "status": 1,
                                                       "is_admin": true}}})"}});
    server.setDeviceGroups(R"([{"name": "Recepcao"}, {"name": "Financeiro"}])");
    server.setUsers(R"([
        {"name": "ana", "display_name": "Ana Souza", "status": 1},
        {"name": "demo", "display_name": "Demo", "status": 1},
        {"name": "joao", "display_name": "", "status": 1}])");
    server.setPeers(R"([
        {"id": "123456789", "info": {"username": "ana", "os": "windows / Windows 11 Pro", "device_name": "recepcao-01"},
         "status": 1, "user_name": "ana", "device_group_name": "Recepcao", "note": ""},
        {"id": "987654321", "info": {"username": "joao", "os": "linux / Ubuntu 24.04", "device_name": "financeiro-02"},
         "status": 1, "user_name": "joao", "device_group_name": "Financeiro", "note": ""},
        {"id": "555000111", "info": {"username": "demo", "os": "macos / 14.5", "device_name": "mac-demo"},
         "status": 1, "user_name": "demo", "device_group_name": "", "note": ""},
        {"id": "555000222", "info": {"os": "android / 14", "device_name": "tablet-balcao"},
         "status": 1, "user_name": "", "device_group_name": "Recepcao", "note": ""}])");
    server.setPersonalGuid("personal-demo");
    server.setAbSettings(R"({"max_peer_one_ab": 0})");
    // The personal book, a read-only and a writable shared book with their owners.
    server.setBookTags("personal-demo", R"([{"name": "loja", "color": 4283215696}, {"name": "casa", "color": 4294198070}])");
    server.setBookPeers("personal-demo", R"([
        {"id": "123456789", "alias": "Recepcao", "tags": ["loja"], "username": "ana", "hostname": "recepcao-01",
         "platform": "Windows"},
        {"id": "555000111", "alias": "", "tags": ["casa"], "username": "demo", "hostname": "mac-demo",
         "platform": "Mac OS"}])");
    server.setSharedProfiles(R"([
        {"guid": "shared-suporte", "name": "Suporte", "owner": "ana", "note": "", "rule": 1, "info": {}},
        {"guid": "shared-financeiro", "name": "Financeiro", "owner": "joao", "note": "", "rule": 2, "info": {}}])");
    server.setBookTags("shared-suporte", R"([{"name": "servidor", "color": 4280391411}])");
    server.setBookPeers("shared-suporte", R"([
        {"id": "987654321", "alias": "Financeiro 02", "tags": ["servidor"], "username": "joao",
         "hostname": "financeiro-02", "platform": "Linux"}])");
    server.setBookTags("shared-financeiro", R"([])");
    server.setBookPeers("shared-financeiro", R"([
        {"id": "555000222", "alias": "Tablet", "tags": [], "hostname": "tablet-balcao", "platform": "Android"}])");
}

}  // namespace fake_api
