// The fixture of the online booking store tests: the sales fixture plus transits of a channel
// and status, their online bookings, berth groups with an online quota and token hashes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/online_bookings.h"
#include "store/sales_fixture_test.h"

namespace vorlo::store {

class OnlineStoreTest : public SalesStoreTest {
 protected:
  // A transit of the marina in the status and channel, arriving on the day of June.
  Contract AddTransit(std::string status = "held", std::string channel = "online",
                      int june_day = 10, std::string customer = "-") {
    Contract c = NewContract("transit");
    c.status = std::move(status);
    c.channel = std::move(channel);
    c.starts_on = ContractDay(6, june_day);
    c.ends_on = ContractDay(6, june_day + 3);
    if (customer != "-") c.customer_id = std::move(customer);
    InsertContract(ctx_, db(), c);
    return c;
  }

  // A booking of the contract, ready to insert, with a reference made from `n`.
  OnlineBooking NewBooking(const Contract& c, int n) {
    OnlineBooking b;
    b.id = NewID();
    b.marina_id = c.marina_id;
    b.contract_id = c.id;
    b.channel = c.channel == "external" ? "external" : "online";
    std::string ref = "REF" + std::to_string(10000 + n);
    b.reference = ref.substr(0, 8);
    b.token_nonce = "nonce-" + std::to_string(n);
    b.locale = "it";
    b.created_at = b.updated_at = now_;
    return b;
  }

  OnlineBooking AddBooking(const Contract& c, int n) {
    OnlineBooking b = NewBooking(c, n);
    InsertOnlineBooking(ctx_, db(), b);
    return b;
  }

  // A passport of the first customer, created `minute` minutes after now.
  std::string AddBookingDocument(int minute) {
    Document d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.owner_type = "customer";
    d.customer_id = customer_;
    d.type = "passport";
    d.created_at = d.updated_at = now_ + std::chrono::minutes(minute);
    InsertDocument(ctx_, db(), d);
    return d.id;
  }

  // A berth group of the marina holding the berths, with an online quota.
  std::string AddQuotaGroup(const std::string& map, const std::vector<std::string>& berths,
                            std::string_view code, std::string_view kind = "count",
                            int64_t value = 3) {
    std::string group = AddGroupOf(map, berths, code);
    db().Exec(ctx_,
              "UPDATE berth_groups SET online_quota_kind = ?, online_quota_value = ? WHERE id = ?",
              {kind, value, group});
    return group;
  }

  // Adds a member of another resource type to the group.
  void AddMember(const std::string& group, const std::string& map, std::string_view type,
                 const std::string& resource) {
    db().Exec(ctx_,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {NewID(), marina_.ID(), group, map, type, resource, now_});
  }

  // A 64-character lower-case hexadecimal text made of one repeated digit pattern.
  static std::string Hash64(std::string_view seed) {
    std::string out;
    while (out.size() < 64) out += seed;
    out.resize(64);
    return out;
  }

  // Runs fn(i) on n threads at once and waits for all.
  static void RunThreads(int n, const std::function<void(int)>& fn) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&fn, i] { fn(i); });
    for (std::thread& t : threads) t.join();
  }
};

}  // namespace vorlo::store
