// Problem documents (RFC 9457) as the server writes them, and the errors the client raises.

export interface FieldError {
  field: string;
  code: string;
  message: string;
}

export interface ProblemDocument {
  type: string;
  title: string;
  status: number;
  detail?: string;
  instance?: string;
  request_id?: string;
  errors?: FieldError[];
  retry_after_seconds?: number;
  [member: string]: unknown;
}

/** Slugs the client gives to failures that never reached a problem document. */
export const NETWORK_ERROR = "network_error";
export const MALFORMED_ANSWER = "malformed_answer";

export class ApiProblem extends Error {
  readonly problem: ProblemDocument;

  constructor(problem: ProblemDocument) {
    super(problem.detail ? `${problem.title}: ${problem.detail}` : problem.title);
    this.name = "ApiProblem";
    this.problem = problem;
  }

  get status(): number {
    return this.problem.status;
  }

  get type(): string {
    return this.problem.type;
  }
}

function isFieldError(v: unknown): v is FieldError {
  if (typeof v !== "object" || v === null) return false;
  const f = v as Record<string, unknown>;
  return typeof f.field === "string" && typeof f.code === "string" && typeof f.message === "string";
}

/** Reads whatever came back as an error body into a problem document, never throwing. */
export function toProblem(body: unknown, status: number): ProblemDocument {
  const b = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const problem: ProblemDocument = {
    ...b,
    type: typeof b.type === "string" && b.type !== "" ? b.type : status >= 500 ? "internal_error" : MALFORMED_ANSWER,
    title: typeof b.title === "string" ? b.title : `HTTP ${status}`,
    status: typeof b.status === "number" ? b.status : status,
  };
  if (typeof b.detail !== "string") delete problem.detail;
  if (typeof b.request_id !== "string") delete problem.request_id;
  if (Array.isArray(b.errors)) problem.errors = b.errors.filter(isFieldError);
  else delete problem.errors;
  if (typeof b.retry_after_seconds !== "number") delete problem.retry_after_seconds;
  return problem;
}

export function networkProblem(cause: unknown): ProblemDocument {
  return {
    type: NETWORK_ERROR,
    title: "Network failure",
    status: 0,
    detail: cause instanceof Error ? cause.message : String(cause),
  };
}

export function isProblem(err: unknown, type?: string): err is ApiProblem {
  return err instanceof ApiProblem && (type === undefined || err.type === type);
}

/**
 * Splits a problem's field errors into those that belong to a form's fields and the rest.
 * A field is matched by its full path ("billing_address.city") or its first segment.
 */
export function splitFieldErrors(
  problem: ProblemDocument,
  fields: readonly string[],
): { onFields: Record<string, string>; rest: FieldError[] } {
  const onFields: Record<string, string> = {};
  const rest: FieldError[] = [];
  for (const e of problem.errors ?? []) {
    const name = fields.includes(e.field) ? e.field : fields.find((f) => e.field.split(/[.[]/)[0] === f);
    if (name === undefined) rest.push(e);
    else if (onFields[name] === undefined) onFields[name] = e.message;
    else onFields[name] += `; ${e.message}`;
  }
  return { onFields, rest };
}
