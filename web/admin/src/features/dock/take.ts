// Taking a dock action from a page: through the queue, with a word of what happened to it.
import { notifications } from "@mantine/notifications";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { dockTexts } from "./catalogue.pages";
import type { ActionLabel, DockAction } from "./queue";
import { useDockQueue, type TakeResult } from "./useDockQueue";

export function useTake() {
  const { t } = usePageTexts(dockTexts);
  const queue = useDockQueue();
  return async (action: DockAction, label: ActionLabel, fields?: { names: string[]; set: (e: Record<string, string>) => void }): Promise<TakeResult | undefined> => {
    try {
      const r = await queue.take(action, label);
      notifications.show({
        color: r.sent ? "teal" : "orange",
        message: t(r.sent ? "dock.done.sent" : "dock.done.queued", { what: label.what }),
        autoClose: 4000,
      });
      return r;
    } catch (err) {
      handleProblem(t, err, fields ? { fields: fields.names, setFieldErrors: fields.set } : {});
      return undefined;
    }
  };
}

