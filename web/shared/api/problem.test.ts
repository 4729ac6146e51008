import { describe, expect, it } from "vitest";
import { splitFieldErrors, toProblem } from "./problem";
import { ActionKey } from "./idempotency";
import { ApiProblem } from "./problem";

describe("problems", () => {
  it("keeps a server problem's members and fills what is missing", () => {
    expect(toProblem({ type: "slug_taken", title: "Slug already in use", status: 409, request_id: "r" }, 409)).toEqual({
      type: "slug_taken",
      title: "Slug already in use",
      status: 409,
      request_id: "r",
    });
    expect(toProblem("<html>", 502)).toMatchObject({ type: "internal_error", status: 502 });
    expect(toProblem(undefined, 404)).toMatchObject({ type: "malformed_answer", status: 404, title: "HTTP 404" });
  });

  it("puts field errors on the form's fields by path or first segment, the rest aside", () => {
    const p = toProblem(
      {
        type: "validation_failed",
        title: "Validation failed",
        status: 400,
        errors: [
          { field: "name", code: "required", message: "is required" },
          { field: "billing_address.city", code: "required", message: "city is required" },
          { field: "billing_address.zip", code: "format", message: "bad zip" },
          { field: "currency", code: "enum", message: "unknown currency" },
        ],
      },
      400,
    );
    expect(splitFieldErrors(p, ["name", "billing_address"])).toEqual({
      onFields: { name: "is required", billing_address: "city is required; bad zip" },
      rest: [{ field: "currency", code: "enum", message: "unknown currency" }],
    });
  });
});

describe("idempotency keys", () => {
  const fail = (status: number, type = "x") => new ApiProblem({ type, title: type, status });

  it("keeps the key across retries of one action and changes it for the next", async () => {
    const action = new ActionKey();
    const used: string[] = [];
    const attempts = [
      () => Promise.reject(fail(0, "network_error")),
      () => Promise.reject(fail(503)),
      () => Promise.reject(fail(409, "idempotency_in_progress")),
      () => Promise.resolve("ok"),
      () => Promise.resolve("second"),
    ];
    for (const attempt of attempts) {
      await action.run((key) => {
        used.push(key);
        return attempt();
      }).catch(() => undefined);
    }
    expect(new Set(used.slice(0, 4)).size).toBe(1);
    expect(used[4]).not.toBe(used[0]);
    expect(used[4]).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("ends the action when the server refuses it, so a corrected request gets its own key", async () => {
    const action = new ActionKey();
    const used: string[] = [];
    await action.run((k) => (used.push(k), Promise.reject(fail(400, "validation_failed")))).catch(() => undefined);
    await action.run((k) => (used.push(k), Promise.resolve(1)));
    expect(used[0]).not.toBe(used[1]);
  });
});
