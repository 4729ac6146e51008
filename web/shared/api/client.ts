// The one typed client of the API, and the helper that turns its answers into data or problems.
import createClient from "openapi-fetch";
import type { paths } from "./generated/schema";
import { createApiFetch, type ApiFetchOptions } from "./fetch";
import { ApiProblem, networkProblem, toProblem } from "./problem";

export type { paths, components } from "./generated/schema";
export type Schemas = import("./generated/schema").components["schemas"];

export function createApi(options: ApiFetchOptions & { baseUrl?: string } = {}) {
  const apiFetch = createApiFetch(options);
  return createClient<paths>({ baseUrl: options.baseUrl ?? "", fetch: apiFetch });
}

export type Api = ReturnType<typeof createApi>;

interface Answer<T> {
  data?: T;
  error?: unknown;
  response: Response;
}

/** Awaits an openapi-fetch call: its data, or an ApiProblem for a problem or a network failure. */
export async function call<T>(pending: Promise<Answer<T>>): Promise<T> {
  let answer: Answer<T>;
  try {
    answer = await pending;
  } catch (err) {
    throw new ApiProblem(networkProblem(err));
  }
  if (answer.error !== undefined || !answer.response.ok) {
    throw new ApiProblem(toProblem(answer.error, answer.response.status));
  }
  return answer.data as T;
}

/** The version a record's ETag carries ("3" or W/"3"), for If-Match. */
export function ifMatch(version: number | string): string {
  return `"${String(version)}"`;
}
