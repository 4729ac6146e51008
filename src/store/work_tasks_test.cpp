/*
 * Runs the task store against a live database, writing through its functions and reading back
 * through the same functions, or with plain SQL where the test wants columns outside them. Steps
 * within a test build on each other: the versions, seq numbers and dependency rows left by earlier
 * calls are what later expectations count on. Missing rows and stale versions must give their own
 * error codes, while values refused by the tables surface as an Error. A second marina checks that
 * reads stay within their scope.
 */
#include "store/work_tasks.h"

#include <algorithm>
#include <tuple>

#include "store/db/errors.h"
#include "store/task_assignments.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class WorkTasksStoreTest : public YardWorkStoreTest {};
VORLO_STORE_SUITE(WorkTasksStoreTest);

TEST_P(WorkTasksStoreTest, InsertUpdateAndDelete) {
  std::string order = AddOrder(1);
  WorkTask t = NewTask(order, 1);
  t.client_ref = "dev-1";
  InsertWorkTask(ctx_, db(), marina_, t);
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.checklist.bytes(), "[]") << "an empty checklist is stored as an empty list";
  // Comparing whole records works because the insert writes the marina, version and normalised
  // values back into t.
  EXPECT_EQ(GetWorkTask(ctx_, db(), marina_, t.id), t);
  EXPECT_EQ(LockWorkTask(ctx_, db(), marina_, t.id), t);
  // Another marina's task answers exactly like a missing one, and so does text that is no task's
  // id.
  ExpectErr([&] { GetWorkTask(ctx_, db(), other_, t.id); }, kErrNotFound);
  ExpectErr([&] { GetWorkTask(ctx_, db(), marina_, std::string(36, 'z')); }, kErrNotFound);

  WorkTask edit = t;
  edit.title = "Carena";
  edit.status = "in_progress";
  edit.progress_bp = 5000;
  edit.checklist = JSON(R"([{"key":"a","label":"Lavaggio","done":true}])");
  edit.seq = 9;  // not named: stays
  // The row is at version 1, so 1 is the expected version, and success writes 2 back into edit.
  // The stored time comes from the argument, one minute after now_.
  UpdateWorkTask(ctx_, db(), marina_, edit, 1, now_ + std::chrono::minutes(1),
                 {"title", "status", "progress_bp", "checklist"});
  EXPECT_EQ(edit.version, 2);
  WorkTask stored = GetWorkTask(ctx_, db(), marina_, t.id);
  EXPECT_EQ(stored.title, "Carena");
  EXPECT_EQ(stored.seq, 1);
  EXPECT_EQ(stored.updated_at, now_ + std::chrono::minutes(1));
  // Only a fragment is looked for, since a database JSON type may return the text with other
  // spacing or key order.
  EXPECT_NE(stored.checklist.bytes().find("Lavaggio"), std::string::npos);
  // The update above moved the row to 2, so a caller still holding 1 is refused even though edit
  // itself already says 2.
  ExpectErr([&] { UpdateWorkTask(ctx_, db(), marina_, edit, 1, now_, {"title"}); },
            kErrVersionMismatch);
  // A column name cannot be bound as a parameter. A name that is not a task column is therefore a
  // programming error and panics, instead of raising an Error a caller might handle.
  EXPECT_THROW(UpdateWorkTask(ctx_, db(), marina_, edit, 2, now_, {"title; --"}), Panic);

  // The stale delete must leave the row in place, or the next delete at version 2 would fail. Once
  // the row is gone, the same expected version gives not found, not a mismatch.
  ExpectErr([&] { DeleteWorkTask(ctx_, db(), marina_, 1, t.id); }, kErrVersionMismatch);
  DeleteWorkTask(ctx_, db(), marina_, 2, t.id);
  ExpectErr([&] { DeleteWorkTask(ctx_, db(), marina_, 2, t.id); }, kErrNotFound);
  ExpectErr([&] { UpdateWorkTask(ctx_, db(), marina_, edit, 2, now_, {"title"}); }, kErrNotFound);
}

TEST_P(WorkTasksStoreTest, ChecksOnStatusProgressAndKeys) {
  std::string order = AddOrder(1);
  struct Case {
    const char* status;
    int64_t progress;
    bool ok;
  };
  const Case cases[] = {
      {"done", 9999, false},
      {"todo", 10000, false},
      {"cancelled", 5000, true},
      {"done", 10000, true},
      {"paused", 0, false},
  };
  // The number rises for refused cases too, so the two accepted ones, third and fourth in the
  // list, hold seq 3 and 4.
  int64_t seq = 0;
  for (const Case& c : cases) {
    WorkTask t = NewTask(order, ++seq);
    t.status = c.status;
    t.progress_bp = c.progress;
    if (c.ok) {
      EXPECT_NO_THROW(InsertWorkTask(ctx_, db(), marina_, t)) << c.status << " " << c.progress;
    } else {
      EXPECT_THROW(InsertWorkTask(ctx_, db(), marina_, t), Error) << c.status << " " << c.progress;
    }
  }
  // Seq 3 belongs to the cancelled task above.
  WorkTask dup = NewTask(order, 3);
  EXPECT_THROW(InsertWorkTask(ctx_, db(), marina_, dup), Error) << "seq taken in the order";
  // Seq 20 is free, so the refusal can come only from a plan that ends before it starts.
  WorkTask backwards = NewTask(order, 20);
  backwards.planned_from = Day(6, 9);
  backwards.planned_to = Day(6, 3);
  EXPECT_THROW(InsertWorkTask(ctx_, db(), marina_, backwards), Error);
  // Refused inserts leave nothing behind: of the seqs tried, 1 to 5 and 20, only 3 and 4 were
  // stored, so the highest is 4.
  EXPECT_EQ(MaxWorkTaskSeq(ctx_, db(), marina_, order), 4);
  EXPECT_EQ(MaxWorkTaskSeq(ctx_, db(), marina_, AddOrder(2)), 0);
}

TEST_P(WorkTasksStoreTest, DependenciesOfAnOrderComeByTaskThenPredecessor) {
  std::string order = AddOrder(1);
  std::vector<std::string> tasks;
  for (int64_t seq = 1; seq <= 6; ++seq) tasks.push_back(AddTask(order, seq));
  // Every later task depends on all the earlier ones: the tasks' seq order is not their ids'.
  std::vector<WorkTaskDep> want;
  // Six tasks give 1 + 2 + 3 + 4 + 5 = 15 dependencies. For i = 3 the fourth task gets the first
  // three as predecessors, handed over in reverse so that insertion order does not follow seq
  // either.
  for (size_t i = 1; i < tasks.size(); ++i) {
    std::vector<std::string> earlier(tasks.begin(), tasks.begin() + static_cast<ptrdiff_t>(i));
    std::reverse(earlier.begin(), earlier.end());
    ReplaceWorkTaskDeps(ctx_, db(), marina_, tasks[i], earlier);
    for (const std::string& e : earlier) want.push_back({tasks[i], e, marina_.ID()});
  }
  // The expected order compares the ids as text, first the dependent task and then its
  // predecessor, which is the order both list functions promise.
  std::sort(want.begin(), want.end(), [](const WorkTaskDep& a, const WorkTaskDep& b) {
    return std::tie(a.task_id, a.depends_on_task_id) < std::tie(b.task_id, b.depends_on_task_id);
  });
  EXPECT_EQ(WorkTaskDepsOfOrder(ctx_, db(), marina_, order), want);
  EXPECT_EQ(WorkTaskDepsOf(ctx_, db(), marina_, tasks), want);
  EXPECT_TRUE(WorkTaskDepsOfOrder(ctx_, db(), marina_, AddOrder(2)).empty());
  EXPECT_TRUE(WorkTaskDepsOfOrder(ctx_, db(), other_, order).empty());
}

TEST_P(WorkTasksStoreTest, ListsCompletionAndDependencies) {
  std::string o1 = AddOrder(1);
  std::string o2 = AddOrder(2);
  // Seq 2 is added before seq 1, so a list in insertion order would fail the check below.
  std::string t12 = AddTask(o1, 2);
  std::string t11 = AddTask(o1, 1);
  std::string t21 = AddTask(o2, 1);
  std::vector<WorkTask> tasks = WorkTasksOfOrders(ctx_, db(), marina_, {o2, o1, "x"});
  ASSERT_EQ(tasks.size(), 3u);
  // Order ids are generated, so which order comes first differs between runs and is worked out
  // here. Within an order seq decides, and the malformed "x" is dropped.
  std::vector<std::string> want = o1 < o2 ? std::vector<std::string>{t11, t12, t21}
                                          : std::vector<std::string>{t21, t11, t12};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(tasks[i].id, want[i]) << i;
  EXPECT_EQ(WorkTasksByIDs(ctx_, db(), marina_, {t21, "x"}).size(), 1u);
  // When no usable id is left, the function must answer without sending a statement, and the
  // counting runner proves it.
  CountingRunner counting(db());
  EXPECT_TRUE(WorkTasksOfOrders(ctx_, counting, marina_, {"x"}).empty());
  EXPECT_EQ(counting.statements, 0);

  SetWorkOrderCompletion(ctx_, db(), marina_, 2500, o1);
  SetWorkOrderCompletion(ctx_, db(), marina_, 2500, NewID());  // no order: no error
  auto order_row = db().QueryRow(
      ctx_, "SELECT completion_bp, version FROM work_orders WHERE id = ?", {o1});
  EXPECT_EQ(order_row->Int(0), 2500);
  EXPECT_EQ(order_row->Int(1), 1) << "the order's version stays";

  ReplaceWorkTaskDeps(ctx_, db(), marina_, t12, {t11});
  // This dependency crosses from the second order to the first. It must not show up for o1,
  // because the list goes by the order of the dependent task, not of the predecessor.
  ReplaceWorkTaskDeps(ctx_, db(), marina_, t21, {t12});
  std::vector<WorkTaskDep> of_order = WorkTaskDepsOfOrder(ctx_, db(), marina_, o1);
  ASSERT_EQ(of_order.size(), 1u);
  EXPECT_EQ(of_order[0], (WorkTaskDep{t12, t11, marina_.ID()}));
  EXPECT_EQ(WorkTaskDepsOf(ctx_, db(), marina_, {t12, t21}).size(), 2u);

  struct Case {
    const char* what;
    std::vector<std::string> deps;
  };
  // Each list would replace the single dependency of t12 on t11. The first mixes a valid
  // predecessor with t12 itself, so one bad entry must refuse the whole list.
  const Case refused[] = {
      {"itself", {t11, t12}},
      {"repeated", {t11, t11}},
      {"not a task", {NewID()}},
  };
  for (const Case& c : refused) {
    // The transaction matters: the old dependencies are deleted before the new ones are inserted,
    // so without a rollback a refused insert would leave the task with none.
    EXPECT_THROW(db().RunInTx(ctx_,
                              [&](const Context& cx, Tx& tx) {
                                ReplaceWorkTaskDeps(cx, tx, marina_, t12, c.deps);
                              }),
                 Error)
        << c.what;
    EXPECT_EQ(WorkTaskDepsOf(ctx_, db(), marina_, {t12}).size(), 1u)
        << c.what << ": the rollback keeps the old dependencies";
  }
  // An empty list only deletes, which is how a task loses its last dependency.
  ReplaceWorkTaskDeps(ctx_, db(), marina_, t21, {});
  EXPECT_TRUE(WorkTaskDepsOf(ctx_, db(), marina_, {t21}).empty());
}

TEST_P(WorkTasksStoreTest, FilesAndCascadingDelete) {
  std::string order = AddOrder(1);
  std::string task = AddTask(order, 1);
  std::string other_task = AddTask(order, 2);
  // The stored file is inserted with plain SQL because the file list reads its type, size, hash
  // and storage key from that row.
  auto add_stored = [&](std::string_view key) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
              "sha256, storage_key, created_at, updated_at) VALUES (?, ?, 'document', "
              "'image/jpeg', 2048, 'abc', ?, ?, ?)",
              {id, marina_.ID(), key, now_, now_});
    return id;
  };
  auto attach = [&](const std::string& t, const std::string& file, std::string_view ref,
                    Time at) {
    WorkTaskFile f;
    f.id = NewID();
    f.task_id = t;
    f.file_id = file;
    f.kind = "photo";
    f.client_ref = ref;
    f.created_by_user_id = user_id_;
    f.created_at = at;
    InsertWorkTaskFile(ctx_, db(), marina_, f);
  };
  std::string photo = add_stored("k1");
  std::string doc = add_stored("k2");
  // The document is attached first but dated two minutes later, so the list can put the photo
  // first only by sorting on created_at.
  attach(task, doc, "", now_ + std::chrono::minutes(2));
  attach(task, photo, "ph-1", now_);
  EXPECT_THROW(attach(task, photo, "", now_), Error) << "the same file twice";
  // Task and file are a new pair here, so the only thing repeated is the reference, which may be
  // used once even across tasks.
  EXPECT_THROW(attach(other_task, doc, "ph-1", now_), Error) << "a reused client reference";

  std::vector<WorkTaskFileRow> files = WorkTaskFiles(ctx_, db(), marina_, {task});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].file_id, photo) << "oldest first";
  EXPECT_EQ(files[0].client_ref, "ph-1");
  EXPECT_EQ(files[0].size_bytes, 2048);
  EXPECT_EQ(files[1].client_ref, "");
  EXPECT_EQ(WorkTaskFileByClientRef(ctx_, db(), marina_, "ph-1").file_id, photo);
  ExpectErr([&] { WorkTaskFileByClientRef(ctx_, db(), marina_, "ph-9"); }, kErrNotFound);
  ExpectErr([&] { WorkTaskFileByClientRef(ctx_, db(), other_, "ph-1"); }, kErrNotFound);

  // Deleting a task takes its dependencies both ways, its files and its assignments.
  ReplaceWorkTaskDeps(ctx_, db(), marina_, other_task, {task});
  TaskAssignment a;
  a.id = NewID();
  a.task_id = task;
  a.employee_id = AddEmployee(marina_, "W1");
  a.work_date = Day(6, 3);
  a.hours_milli = 2000;
  a.created_at = now_;
  a.updated_at = now_;
  InsertAssignment(ctx_, db(), marina_, a);
  // Version 1 still matches: adding files, a dependency and an assignment does not raise the
  // task's version.
  DeleteWorkTask(ctx_, db(), marina_, 1, task);
  // Counting whole tables is enough, because every row this test stored in them hung on the
  // deleted task.
  for (const char* table : {"work_task_deps", "work_task_files", "task_assignments"}) {
    EXPECT_EQ(db().QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + table)->Int(0), 0)
        << table;
  }
}

}  // namespace
}  // namespace vorlo::store
