// A form over one versioned record that the live stream may refresh while it is open. A newer
// version replaces the values only while the user has changed nothing; once they have, their
// changes stay and the form keeps the version it showed, so that saving meets the server's
// version check and the user chooses to reload rather than losing what they typed unseen.
import { useForm, type FormValidateInput, type UseFormReturnType } from "@mantine/form";
import { useEffect, useState } from "react";

export interface RecordForm<R, V> {
  form: UseFormReturnType<V>;
  /** The record the form's values came from: its version goes into If-Match. */
  shown: R;
  /** Shows a record (the saved answer, or the latest after a conflict), dropping the changes. */
  show: (r: R) => void;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the constraint of Mantine's form values
export function useRecordForm<R extends { version: number }, V extends Record<string, any>>(
  latest: R,
  toValues: (r: R) => V,
  validate?: FormValidateInput<V>,
): RecordForm<R, V> {
  const [shown, setShown] = useState(latest);
  const form: UseFormReturnType<V> = useForm<V>({ initialValues: toValues(latest), ...(validate ? { validate } : {}) });
  const show = (r: R) => {
    const v = toValues(r);
    form.setInitialValues(v);
    form.setValues(v);
    form.clearErrors();
    setShown(r);
  };
  useEffect(() => {
    if (latest.version !== shown.version && !form.isDirty()) show(latest);
    // Only a new version of the record matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [latest.version]);
  return { form, shown, show };
}
